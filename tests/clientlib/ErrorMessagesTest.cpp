/*
 * Pins the texts, ids and categories of the client's error messages, and how a server error is
 * turned into a client error. A message is looked up by its id, filled with its arguments and
 * prefixed with the id in brackets. The first tests compare the output and the table behind it
 * record by record, so a message that is added, moved or reworded must be changed here as well.
 * The rest cover the edges: an argument too long for the buffer, an id that is not served, and
 * server text with printf characters or none at all.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UserBitShared.pb.h"
#include "raziv/ErrorMessages.h"
#include "raziv/RazivClientError.h"
#include "raziv/RazivTypes.h"

namespace {

using Raziv::getMessage;

// The id is kept beside the two texts so that the test can check the order of the list and name
// the message that differs.
struct FormattedMessage {
  uint32_t id;
  std::string actual;
  std::string expected;
};

// Every message of the table with its arguments filled in, against the text the driver shows.
std::vector<FormattedMessage> allMessages() {
  // Keep the rows in id order without gaps, because the test derives each expected id from the
  // row's position. The arguments must suit the message in number and kind: 30016, for example,
  // takes two numbers and then two strings. The last four texts are equal, so only the prefix
  // tells them apart.
  return {
      {30000, getMessage(30000), "[30000]No Error."},
      {30001, getMessage(30001, "node1", "31010", "refused"),
       "[30001]Connection failure. Host:node1 port:31010. Error: refused."},
      {30002, getMessage(30002, "timeout"),
       "[30002]Socket connection failure with the following exception: timeout."},
      {30003, getMessage(30003, "raziv"), "[30003]Unknown protocol: raziv."},
      {30004, getMessage(30004, "No handshake"), "[30004]Connection failed with error: No handshake."},
      {30005, getMessage(30005, "Broken pipe"),
       "[30005]Synchronous socket write failed with error: Broken pipe."},
      {30006, getMessage(30006, "lost"), "[30006]Zookeeper error. lost"},
      {30007, getMessage(30007, 5),
       "[30007]Handshake failed because the server killed the connection. Expected RPC version 5."},
      {30008, getMessage(30008), "[30008]Failed to connect to Zookeeper."},
      {30009, getMessage(30009), "[30009]Timed out while waiting to connect."},
      {30010, getMessage(30010, -4), "[30010]Error in reading from Zookeeper (error code: -4)."},
      {30011, getMessage(30011, -101),
       "[30011]Error in reading razivnode endpoint from Zookeeper (error code: -101)."},
      {30012, getMessage(30012), "[30012]No razivnode found with this Zookeeper."},
      {30013, getMessage(30013), "[30013]Authentication failed."},
      {30014, getMessage(30014), "[30014]Session expired."},
      {30015, getMessage(30015), "[30015]Handshake Timeout."},
      {30016, getMessage(30016, 5, 4, "E1", "too old"),
       "[30016]Handshake failed because of a RPC version mismatch. Expected RPC version 5, got 4. "
       "[Server message was: (E1) too old]"},
      {30017, getMessage(30017, "E2", "bad password"),
       "[30017]User authentication failed (please check the username and password)."
       "[Server message was: (E2) bad password]"},
      {30018, getMessage(30018, "E3", "crash"),
       "[30018]Handshake Failed due to an error on the server. [Server message was: (E3) crash]"},
      {30019, getMessage(30019), "[30019]There is no connection to the server."},
      {30020, getMessage(30020), "[30020]This client is already connected to a server."},
      {30021, getMessage(30021),
       "[30021]Cannot connect if either host name or port number are empty."},
      {30022, getMessage(30022, "/etc/ca.pem", "no such file"),
       "[30022]SSL certificate file /etc/ca.pem could not be loaded (exception message: no such "
       "file)."},
      {30023, getMessage(30023), "[30023]Failed to open socket connection."},
      {30024, getMessage(30024),
       "[30024]Client needs a secure connection but server does not support any security "
       "mechanisms. Please contact an administrator. [Warn: This could be due to a bad "
       "configuration or a security attack is in progress.]"},
      {30025, getMessage(30025),
       "[30025]Client needs encryption but encryption is disabled on the server. Please check "
       "connection parameters or contact administrator. [Warn: This could be due to a bad "
       "configuration or a security attack is in progress.]"},
      {30026, getMessage(30026, "short read"),
       "[30026]Encountered an exception during SSL handshake. [Details: short read]"},
      {30027, getMessage(30027, "cn mismatch"),
       "[30027]SSL certificate host name verification failure. [Details: cn mismatch]"},
      {30028, getMessage(30028, "expired"),
       "[30028]SSL certificate verification failed. [Details: expired]"},
      {30029, getMessage(30029, "tlsv1.0"),
       "[30029]Unsupported TLS protocol version. [Details: tlsv1.0]"},
      {30030, getMessage(30030, "node1", "bad name"),
       "[30030]Failed to set TLS SNI. Host: node1 [Details: bad name]"},
      {30031, getMessage(30031), "[30031]Out of memory."},
      {30032, getMessage(30032, "Cannot decode server message"),
       "[30032]Communication error. Cannot decode server message"},
      {30033, getMessage(30033),
       "[30033]Internal Error: Received a message with an invalid read length."},
      {30034, getMessage(30034),
       "[30034]Internal Error: Cannot find query Id in internal structure."},
      {30035, getMessage(30035, 99), "[30035]Unknown rpc type received from server:99."},
      {30036, getMessage(30036),
       "[30036]Internal Error: Query result received before query id. Aborting ..."},
      {30037, getMessage(30037, "bad type"), "[30037]Rpc Error: bad type."},
      {30038, getMessage(30038), "[30038]Timed out waiting for server to respond."},
      {30039, getMessage(30039, "boom"), "[30039]Query execution error. Details:[ \nboom\n]"},
      {30040, getMessage(30040),
       "[30040]Receiving a selection_vector_2 from the server came as a complete surprise at this "
       "point"},
      {30041, getMessage(30041), "[30041]Received a RESPONSE_FAILURE from the server."},
      {30042, getMessage(30042), "[30042]Got an unknown query state message from the server."},
      {30043, getMessage(30043),
       "[30043]Query not found on server. It might have been terminated already."},
      {30044, getMessage(30044), "[30044]Query has been cancelled"},
      {30045, getMessage(30045), "[30045]Query completed."},
      {30046, getMessage(30046), "[30046]Query Failed."},
      {30047, getMessage(30047), "[30047]Query Failed."},
      {30048, getMessage(30048), "[30048]Query Failed."},
      {30049, getMessage(30049), "[30049]Query Failed."},
  };
}

TEST(ClientMessages, EveryMessageFormatsToItsText) {
  const std::vector<FormattedMessage> messages = allMessages();
  // Fifty rows are the ids 30000 to 30049, the whole range that getMessage fills in.
  ASSERT_EQ(messages.size(), 50u);
  for (size_t i = 0; i < messages.size(); ++i) {
    // Row 0 must be ERR_NONE, which is 30000, and row 7 must be 30007; a missing or swapped row
    // fails here.
    EXPECT_EQ(messages[i].id, Raziv::ERR_NONE + i);
    EXPECT_EQ(messages[i].actual, messages[i].expected) << "message " << messages[i].id;
  }
}

TEST(ClientMessages, TableRecordsCarryIdAndCategory) {
  // One more than the messages formatted above: the table also has a record at index 50, with id
  // 30050.
  ASSERT_EQ(Raziv::ERR_MSG_COUNT, 51u);
  size_t longest = 0;
  for (size_t i = 0; i < Raziv::ERR_MSG_COUNT; ++i) {
    const Raziv::ErrorMessage& record = Raziv::errorMessages[i];
    EXPECT_EQ(record.msgId, 30000u + i);
    // The first record has category 0, ids 30001 to 30030 have 10000, and the rest have 20000. So
    // index 30 still gives 10000 and index 31 gives 20000.
    const uint32_t category = i == 0 ? 0 : (record.msgId <= 30030 ? 10000 : 20000);
    EXPECT_EQ(record.category, category) << record.msgId;
    // Zero even for messages that take arguments, such as 30001 with its three, so this field
    // cannot tell how many to pass.
    EXPECT_EQ(record.argCount, 0u);
    longest = std::max(longest, std::string(record.text).size());
  }
  // Measured on the raw text, before arguments are filled in. Rewording the longest message, or
  // adding a longer one, changes this number.
  EXPECT_EQ(longest, 212u);
  // The record at index 50 has a text, although getMessage does not give it out for id 30050.
  EXPECT_STREQ(Raziv::errorMessages[50].text, "Query Failed.");
}

// An argument larger than the buffer must be cut short without harm to the text before it.
TEST(ClientMessages, LongArgumentIsCutAtBufferSize) {
  const std::string argument(20000, 'x');
  const std::string text = getMessage(30006, argument.c_str());
  const std::string prefix = "[30006]";
  ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
  // The id prefix is taken off first because it does not count towards the limit.
  const std::string formatted = text.substr(prefix.size());
  // This fits a buffer of 10240 with one byte for the terminator. The fixed words and their space
  // take 17 characters, which leaves 10222 of the 20000 x's. With the 7 characters of the prefix
  // the whole text has 10246.
  EXPECT_EQ(formatted.size(), 10239u);
  EXPECT_EQ(formatted.compare(0, 16, "Zookeeper error."), 0);
}

// Checks the first id on each side of the served range. 30050 gets the fixed text although the
// table holds a record for it, and the prefix still shows the id that was asked for.
TEST(ClientMessages, IdOutsideTableGivesFixedText) {
  EXPECT_EQ(getMessage(30050), "[30050]Unknown error message id.");
  EXPECT_EQ(getMessage(29999), "[29999]Unknown error message id.");
}

// The server's message is wrapped in the text of 30039, between line breaks inside the brackets.
TEST(ClientError, ServerErrorBecomesQueryExecutionError) {
  struct Case {
    const char* name;
    bool hasMessage;
    std::string message;
    std::string expected;
  };
  // The first case proves that server text is inserted as an argument and never read as a format,
  // where its %s, %d and %n would be acted on. In the second, nothing stands between the two line
  // breaks.
  const Case cases[] = {
      {"printf characters stay as they are", true, "100% of %s %d %n",
       "[30039]Query execution error. Details:[ \n100% of %s %d %n\n]"},
      {"absent message", false, "", "[30039]Query execution error. Details:[ \n\n]"},
  };
  for (const Case& c : cases) {
    exec::shared::RazivPBError serverError;
    serverError.set_error_id("id-1");
    // The field is left unset here rather than set to an empty string, since a server may send an
    // error without a message.
    if (c.hasMessage) {
      serverError.set_message(c.message);
    }
    // The caller owns the returned error, so the smart pointer frees it at the end of each case.
    std::unique_ptr<Raziv::RazivClientError> error(
        Raziv::RazivClientError::getErrorObject(serverError));
    // Fatal, because the checks below dereference the error.
    ASSERT_NE(error, nullptr);
    // Status and code are the same in both cases, so they do not depend on whether the server sent
    // a message.
    EXPECT_EQ(error->m_status, static_cast<uint32_t>(Raziv::QRY_FAILURE)) << c.name;
    EXPECT_EQ(error->m_errorCode, 201u) << c.name;
    EXPECT_EQ(error->m_message, c.expected) << c.name;
  }
}

}  // namespace
