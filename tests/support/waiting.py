# SPDX-License-Identifier: MIT
"""Waiting for a state, as a player waits for a prompt: never for a fixed time."""

import time

# How long a state that should come at once is awaited; it only bounds a failure.
WAIT_SECONDS = 10


def wait_for(condition, seconds: float = WAIT_SECONDS):
    """What `condition` gave once it gave something true, or, after `seconds`, what it
    gave last."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.05)
