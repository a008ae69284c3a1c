// SPDX-License-Identifier: MIT
// The least a program built as fragmark is can cost: start-up and exit, nothing in between.
int main() {}
