// SPDX-License-Identifier: MIT
// A library with nothing in it: preloaded, it costs a program only its loading.
