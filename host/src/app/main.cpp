/*
 * Hands the command line to bf::run, whose result becomes the exit status.
 */
#include "app/app.h"

int main(int argc, char** argv) { return bf::run(argc, argv); }
