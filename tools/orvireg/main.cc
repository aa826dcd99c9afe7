// orvireg: the configuration store from the command line, for administrators and scripts.

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/orvireg/commands.h"

int main(int argc, char** argv) {
  // Drops argv[0], so the verb parser sees only the words after the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Prompts are allowed only when standard input is a terminal, so piped or scripted runs are
  // never asked anything.
  orvi::orvireg::Console console{std::cout, std::cerr, isatty(STDIN_FILENO) == 1,
                                 [](const std::string& question) {
                                   std::cout << question << " " << std::flush;
                                   std::string answer;
                                   // End of input or a read failure counts as "no".
                                   if (!std::getline(std::cin, answer)) return false;
                                   return answer == "y" || answer == "Y" || answer == "yes" ||
                                          answer == "Yes" || answer == "YES";
                                 }};
  return orvi::orvireg::RunOrvireg(args, console);
}
