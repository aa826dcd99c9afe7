/*
 * Builds the two error texts of a broken connection: a shared heading, then the channel and the
 * reason on tab-indented lines, and a closing line.
 */
#include "Service/session/session_texts.h"

namespace orvi::session {

namespace {
constexpr std::string_view kHeading = "A Communications Error occured while contacting AG Server\n";
}  // namespace

std::string SendErrorText(std::string_view channel) {
  std::string text(kHeading);
  text += "\tChannel : \t\t\t\t\t";
  text += channel;
  text += "\n\tReason  : ";
  // The send text always carries the same reason; the receive text takes the caller's.
  text += kSendErrorReason;
  text += "\n\tSession Terminated";
  return text;
}

std::string ReceiveErrorText(std::string_view channel, std::string_view reason) {
  std::string text(kHeading);
  text += "\tChannel : ";
  text += channel;
  text += " \n\tReason  : ";
  text += reason;
  text += " \n\tTerminate Session";
  return text;
}

}  // namespace orvi::session
