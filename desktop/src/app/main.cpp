/*
 * Passes the arguments, program name included, and the environment's settings to app_main, whose
 * result becomes the exit status.
 */
#include <string>
#include <vector>

#include "app/app_main.h"

int main(int argc, char** argv) { return qz::app_main(std::vector<std::string>(argv, argv + argc), qz::read_settings()); }
