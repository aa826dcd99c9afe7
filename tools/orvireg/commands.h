#pragma once
// orvireg's verbs over a store: query, add, delete, export, import, with the switches that
// administrators know from the platform's reg tool. Kept apart from main() so tests drive it
// with their own streams and answers.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace orvi::orvireg {

struct Console {
  std::ostream& out;
  std::ostream& err;
  // Standard input is a terminal: the tool may ask before it overwrites or deletes.
  bool interactive = false;
  // Asks a Yes/No question; true for yes. Only called when interactive.
  std::function<bool(const std::string& question)> ask;
};

// `args` are the words after the program name: [--store FILE] VERB .... Returns the exit
// status: 0 success, 1 failure (with "ERROR: ..." on console.err).
int RunOrvireg(const std::vector<std::string>& args, Console& console);

}  // namespace orvi::orvireg
