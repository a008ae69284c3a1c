# SPDX-License-Identifier: MIT
"""A folder served over HTTP on 127.0.0.1 by Python's static server, for as long as a test needs it."""

import contextlib
import functools
import http.server
import pathlib
import threading


class Quiet(http.server.SimpleHTTPRequestHandler):
    """Python's static server, silent, and sending every file whole: the copies that the tests
    serve keep their files' times, so a newer release may have older ones."""

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def send_head(self):
        del self.headers["If-Modified-Since"]
        return super().send_head()


@contextlib.contextmanager
def served(folder: pathlib.Path | str):
    """`folder` served on a port of the system's choosing: its address, without a slash at the end."""
    handler = functools.partial(Quiet, directory=str(folder))
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            yield f"http://127.0.0.1:{server.server_address[1]}"
        finally:
            server.shutdown()
            thread.join()
