// The texts of a broken connection, byte for byte, whatever the lengths of their parts.

#include "Service/session/session_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace orvi::session {
namespace {

TEST(SessionTexts, SendErrorText) {
  // The send text has five tabs before the channel and no space after it.
  EXPECT_EQ(SendErrorText("COM5"),
            "A Communications Error occured while contacting AG Server\n"
            "\tChannel : \t\t\t\t\tCOM5\n"
            "\tReason  : Network Error\n"
            "\tSession Terminated");
}

TEST(SessionTexts, ReceiveErrorText) {
  // The receive text puts a space after the channel and after the reason, and ends "Terminate
  // Session" rather than "Session Terminated".
  EXPECT_EQ(ReceiveErrorText("COM12", "Idle Time Out"),
            "A Communications Error occured while contacting AG Server\n"
            "\tChannel : COM12 \n"
            "\tReason  : Idle Time Out \n"
            "\tTerminate Session");
}

TEST(SessionTexts, LongPartsAreKeptWhole) {
  const std::string channel(300, 'C');
  const std::string reason(500, 'R');
  const std::string text = ReceiveErrorText(channel, reason);
  EXPECT_NE(text.find(channel + " \n"), std::string::npos);
  EXPECT_NE(text.find(reason + " \n\tTerminate Session"), std::string::npos);
  // The send text grows by exactly the channel's length, so nothing is cut or padded.
  EXPECT_EQ(SendErrorText(channel).size(), SendErrorText("").size() + channel.size());
}

}  // namespace
}  // namespace orvi::session
