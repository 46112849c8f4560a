// CTest label: network

#include "core/stream.h"
#include "dicom/upper_layer.h"

#include "dicom/tests/dicom_bytes_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dicom_test::Ascii;
using dicom_test::Cat;
using dicom_test::Hex;

// Big-endian helpers matching the PDU length fields; Be16 keeps only the low 16 bits, e.g.
// Be16(0x0365) gives 03h 65h.
ByteArray Be16(uint32_t v) { return Hex({int(v >> 8 & 0xFF), int(v & 0xFF)}); }
ByteArray Be32(uint32_t v) { return Hex({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}); }
// Reads a fragment's 32-bit length fields: offset 2 holds the PDU length and 6 the PDV length.
uint32_t ReadBe32(const ByteArray& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
// Copies n bytes from offset at as text, to compare padded titles and UIDs.
std::string Text(const ByteArray& b, size_t at, size_t n) { return std::string(b.begin() + at, b.begin() + at + n); }

// The two syntaxes the requests are built with; their lengths, 17 and 19, set each context item's
// length.
const std::string kImpl = "1.2.840.10008.1.2";
const std::string kExpl = "1.2.840.10008.1.2.1";

// The SOP classes in the order the request must offer them.
const char* const kOffered[] = {
    "1.2.840.10008.5.1.4.1.1.2",   "1.2.840.10008.5.1.4.1.1.4",     "1.2.840.10008.5.1.4.1.1.481.1",
    "1.2.840.10008.5.1.4.1.1.481.5", "1.2.840.10008.5.1.4.1.1.7",   "1.2.840.10008.5.1.4.1.1.481.3",
    "1.2.840.10008.5.1.4.1.1.1",   "1.2.840.10008.5.1.4.1.1.128",   "1.2.840.10008.5.1.4.1.1.481.2",
    "1.2.840.10008.5.1.4.1.1.6.1", "1.2.840.10008.1.1",             "1.2.840.10008.5.1.4.1.1.481.8"};

// The sizes follow from the layout. The application context item ends at 99. Each context adds 16
// header bytes plus its UID and syntax, and the user information item adds 64. The UIDs sum to
// 316, so with 17-byte syntaxes 99 + 192 + 316 + 204 + 64 = 875; 19-byte syntaxes add 24, giving
// 899.
TEST(UpperLayer, AssociationRequestLayout) {
  struct Case {
    std::string ts;
    size_t size;
  } cases[] = {{kImpl, 875}, {kExpl, 899}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ts);
    const ByteArray rq = CreateAssociateRQ("ANY", "ABCDEFGHIJKLMNOP", c.ts);
    ASSERT_EQ(rq.size(), c.size);
    // PDU type 01h, a reserved byte and the length after the 6-byte header, then protocol version
    // 1 and two reserved bytes.
    EXPECT_EQ(ByteArray(rq.begin(), rq.begin() + 10), Cat({Hex({0x01, 0x00}), Be32(uint32_t(c.size - 6)), Hex({0, 1, 0, 0})}));
    // Both titles are padded with spaces to 16 bytes: the called title at offset 10, the calling
    // title at 26.
    EXPECT_EQ(Text(rq, 10, 16), "ANY             ");
    EXPECT_EQ(Text(rq, 26, 16), "ABCDEFGHIJKLMNOP");
    // 32 reserved zero bytes end the fixed part at offset 74.
    EXPECT_EQ(ByteArray(rq.begin() + 42, rq.begin() + 74), ByteArray(32, 0));
    // The application context item: type 10h and a 21-byte name that ends at 99, where the first
    // presentation context starts.
    EXPECT_EQ(ByteArray(rq.begin() + 74, rq.begin() + 78), Hex({0x10, 0x00, 0x00, 21}));
    EXPECT_EQ(Text(rq, 78, 21), "1.2.840.10008.3.1.1.1");

    size_t p = 99;
    for (int k = 1; k <= 12; ++k) {
      SCOPED_TRACE(k);
      const std::string uid = kOffered[k - 1];
      // The item length counts the context ID with three reserved bytes and both sub-items with
      // their heads, but not the item's own 4-byte head.
      const size_t itemLength = 4 + 4 + uid.size() + 4 + c.ts.size();
      ASSERT_LE(p + 4 + itemLength, rq.size());
      // Context IDs are odd, 2k - 1, in offer order.
      EXPECT_EQ(ByteArray(rq.begin() + p, rq.begin() + p + 8), Cat({Hex({0x20, 0}), Be16(uint32_t(itemLength)), Hex({2 * k - 1, 0, 0, 0})}));
      EXPECT_EQ(ByteArray(rq.begin() + p + 8, rq.begin() + p + 12), Cat({Hex({0x30, 0}), Be16(uint32_t(uid.size()))}));
      EXPECT_EQ(Text(rq, p + 12, uid.size()), uid);
      const size_t q = p + 12 + uid.size();
      EXPECT_EQ(ByteArray(rq.begin() + q, rq.begin() + q + 4), Cat({Hex({0x40, 0}), Be16(uint32_t(c.ts.size()))}));
      EXPECT_EQ(Text(rq, q + 4, c.ts.size()), c.ts);
      p += 4 + itemLength;
    }
    // 60 = 8 for sub-item 51h holding 4000h = 16384, plus 33 for sub-item 52h with 29 bytes of
    // text, plus 19 for sub-item 55h with 15 bytes.
    const ByteArray user = Cat({Hex({0x50, 0x00, 0x00, 60, 0x51, 0x00, 0x00, 0x04, 0x00, 0x00, 0x40, 0x00, 0x52, 0x00, 0x00, 29}),
                                Ascii("2.999.7305.20261214.10101.2.0"), Hex({0x55, 0x00, 0x00, 0x0F}), Ascii("VemrA ver.3.0. ")});
    EXPECT_EQ(ByteArray(rq.begin() + p, rq.end()), user);
  }
  // Titles are always padded or cut to 16 bytes, so one-letter titles give the same 875 bytes,
  // with a length field of 869 = 0365h.
  const ByteArray rq = CreateAssociateRQ("X", "Y", kImpl);
  EXPECT_EQ(ByteArray(rq.begin() + 2, rq.begin() + 6), Hex({0x00, 0x00, 0x03, 0x65}));
  // A title longer than the field is cut to it.
  EXPECT_EQ(Text(CreateAssociateRQ("ABCDEFGHIJKLMNOPQ", "Y", kImpl), 10, 17), "ABCDEFGHIJKLMNOPY");
}

TEST(UpperLayer, ContextsAndTheirSopClasses) {
  // By ID = 2k - 1, context 7 is the fourth offered class and 21 the eleventh.
  EXPECT_EQ(kRTPlanContext, 7);
  EXPECT_EQ(kVerificationContext, 21);
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(SopClassOfContext(2 * k - 1), kOffered[k - 1]);
  // Even IDs, 0, negative IDs and 25, which would be a thirteenth class, map to no class.
  for (int id : {0, 2, 8, 24, 25, -1}) EXPECT_TRUE(SopClassOfContext(id).empty()) << id;
}

// Hand-made answers: header, fixed fields, application context item, then the items given.
ByteArray Answer(std::string_view contextName, const ByteArray& items) {
  // The version and reserved bytes, two 16-byte titles and 32 zero bytes come to 68, so the name
  // length lands at PDU offset 76 and the name at 78, where ParseAssociateAC reads them.
  const ByteArray body = Cat({Hex({0, 1, 0, 0}), Ascii("STORESCP        ANY             "), ByteArray(32, 0),
                              Hex({0x10, 0}), Be16(uint32_t(contextName.size())), Ascii(contextName), items});
  return Cat({Hex({0x02, 0}), Be32(uint32_t(body.size())), body});
}
ByteArray Context(int id, int result, std::string_view ts) {
  // Item 21h holds ID, reserved, result, reserved, then a 40h sub-item; an empty syntax still
  // gives a 4-byte sub-item.
  const ByteArray contents = Cat({Hex({id, 0, result, 0, 0x40, 0}), Be16(uint32_t(ts.size())), Ascii(ts)});
  return Cat({Hex({0x21, 0}), Be16(uint32_t(contents.size())), contents});
}
// A user information item that holds only the 51h maximum length sub-item.
ByteArray UserInfo(uint32_t maximum) { return Cat({Hex({0x50, 0, 0, 8, 0x51, 0, 0, 4}), Be32(maximum)}); }
const std::string kAppContext = "1.2.840.10008.3.1.1.1";

TEST(UpperLayer, AssociationAnswers) {
  // Context 1 carries a rejection, but the parse skips it because only ID 7 is wanted.
  const ByteArray accepted = Answer(kAppContext, Cat({Context(1, 3, ""), Context(7, 0, kImpl), UserInfo(16384)}));
  const ByteArray noUserInfo = Answer(kAppContext, Cat({Context(1, 0, kImpl), Context(7, 0, kImpl)}));
  struct Case {
    const char* name;
    ByteArray pdu;
    int code;
    std::string ts;
    uint32_t maximum;  // 777: left unchanged
  } cases[] = {
      {"accepted", accepted, 0, kImpl, 16384},
      {"accepted explicit, unlimited", Answer(kAppContext, Cat({Context(7, 0, kExpl), UserInfo(0)})), 0, kExpl, 0},
      {"user rejection", Answer(kAppContext, Cat({Context(7, 1, ""), UserInfo(16384)})), 1, "", 777},
      {"no reason", Answer(kAppContext, Cat({Context(7, 2, ""), UserInfo(16384)})), 2, "", 777},
      {"abstract syntax not supported", Answer(kAppContext, Cat({Context(7, 3, ""), UserInfo(16384)})), 3, "", 777},
      {"transfer syntaxes not supported", Answer(kAppContext, Cat({Context(7, 4, kImpl), UserInfo(4096)})), 4, "", 777},
      {"wanted ID missing", Answer(kAppContext, Cat({Context(1, 0, kImpl), Context(9, 0, kImpl), UserInfo(32768)})), -1, "", 32768},
      {"other application context", Answer("1.2.840.10008.3.1.1.2", Cat({Context(7, 0, kImpl), UserInfo(16384)})), -6, "", 777},
      {"77 bytes", ByteArray(accepted.begin(), accepted.begin() + 77), -4, "", 777},
      {"name runs past the end", ByteArray(accepted.begin(), accepted.begin() + 90), -4, "", 777},
      {"ends after the contexts", noUserInfo, -4, kImpl, 777},
      {"transfer syntax runs past the end", ByteArray(noUserInfo.begin(), noUserInfo.end() - 3), -4, "", 777},
      {"accepted without transfer syntax sub-item",
       Answer(kAppContext, Cat({Hex({0x21, 0, 0, 8, 7, 0, 0, 0, 0x30, 0, 0, 0}), UserInfo(16384)})), -5, "", 777},
      {"unknown item type", Answer(kAppContext, Cat({Context(7, 0, kImpl), Hex({0x22, 0, 0, 0}), UserInfo(16384)})), -6, kImpl, 777},
      {"user information without maximum length first",
       Answer(kAppContext, Cat({Context(7, 0, kImpl), Hex({0x50, 0, 0, 4, 0x52, 0, 0, 0})})), -6, kImpl, 777},
      {"maximum length after another sub-item",
       Answer(kAppContext, Cat({Context(7, 0, kImpl), Hex({0x50, 0, 0, 14, 0x55, 0, 0, 2, 'A', 'B', 0x51, 0, 0, 4, 0, 0, 0x20, 0})})),
       0, kImpl, 8192},
      {"sub-item running past the user information",
       Answer(kAppContext, Cat({Context(7, 0, kImpl), Hex({0x50, 0, 0, 6, 0x55, 0, 0, 9, 'A', 'B'}), UserInfo(4096)})), -4,
       kImpl, 777},
      {"user information cut", Answer(kAppContext, Cat({Context(7, 0, kImpl), Hex({0x50, 0, 0, 8, 0x51, 0, 0, 4, 0})})), -4, kImpl, 777},
      {"context item cut", Answer(kAppContext, Hex({0x21, 0, 0, 8, 7, 0})), -4, "", 777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ts = "stale";
    uint32_t maximum = 777;
    // Each parse starts from "stale" and 777, so the table shows what the parser clears and what
    // it writes.
    EXPECT_EQ(ParseAssociateAC(c.pdu, kRTPlanContext, ts, maximum), c.code);
    // A syntax read before a later error stays, as in "ends after the contexts". A rejection
    // clears it even when the item carries one, as in "transfer syntaxes not supported".
    EXPECT_EQ(ts, c.ts);
    // "wanted ID missing" still writes 32768, because the user information is read before -1 is
    // returned.
    EXPECT_EQ(maximum, c.maximum);
  }
  // A maximum with the top bit set is handed on as sent.
  std::string ts;
  uint32_t maximum = 0;
  // 7 is passed directly as the wanted ID, the same value as kRTPlanContext.
  EXPECT_EQ(ParseAssociateAC(Answer(kAppContext, Cat({Context(7, 0, kImpl), UserInfo(0x80000000)})), 7, ts, maximum), 0);
  EXPECT_EQ(maximum, 0x80000000u);
}

// The peer's maximum is filled to the full whatever we announced ourselves; no limit, or more than
// our own bound, gives the bound of 1 MiB.
TEST(UpperLayer, SendLimitIsThePeerMaximumUpToOurBound) {
  constexpr uint32_t MiB = 1024 * 1024;
  struct Case {
    uint32_t peer, limit;
  } cases[] = {{0, MiB},           {0x80000000u, MiB}, {0xFFFFFFFFu, MiB}, {0x7FFFFFFFu, MiB}, {MiB + 1, MiB},
               {MiB, MiB},         {131072, 131072},   {16385, 16385},     {16384, 16384},     {4096, 4096},
               {13, 13}};
  // 0 and anything above 1 MiB give 1 MiB; 13 and 16385 pass unchanged.
  for (const auto& c : cases) EXPECT_EQ(PduSendLimit(c.peer), c.limit) << c.peer;
  EXPECT_EQ(kOwnSendPduBound, MiB);
  EXPECT_EQ(kOwnMaximumPduLength, 16384u) << "what we announce to receive stays";
}

TEST(UpperLayer, FixedMessages) {
  // Each release PDU is its type, a reserved byte, length 4 and four reserved bytes.
  EXPECT_EQ(CreateReleaseRQ(), Hex({0x05, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(CreateReleaseRP(), Hex({0x06, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}));
  // The last two bytes are the source and reason exactly as given.
  EXPECT_EQ(CreateAbort(1, 1), Hex({0x07, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x01}));
  EXPECT_EQ(CreateAbort(2, 6), Hex({0x07, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x02, 0x06}));
  // 106 = 100 + 6 counts the PDV length field, context ID and control byte; 102 = 100 + 2 counts
  // only the last two.
  EXPECT_EQ(CreatePDataHeader(100, 7, 0x02), Hex({0x04, 0x00, 0x00, 0x00, 0x00, 106, 0x00, 0x00, 0x00, 102, 7, 0x02}));
}

TEST(UpperLayer, EchoCommand) {
  // The elements total 56: 26 for the class UID (8 + 17 characters padded to 18) plus three
  // 10-byte numbers. The group length element makes the command 68, so the PDU length is 4Ah = 74
  // and the PDV length 46h = 70.
  const ByteArray expected = Cat({
      Hex({0x04, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x00, 0x00, 0x00, 0x46, 0x15, 0x03}),
      Hex({0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 56, 0x00, 0x00, 0x00}),  // group length 56
      Hex({0x00, 0x00, 0x02, 0x00, 18, 0x00, 0x00, 0x00}), Ascii("1.2.840.10008.1.1"), Hex({0x00}),
      Hex({0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x30, 0x00}),  // C-ECHO-RQ
      Hex({0x00, 0x00, 0x10, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00}),  // message ID 1
      Hex({0x00, 0x00, 0x00, 0x08, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01}),  // no data set
  });
  // Context 21 and control 03h (command, last fragment) appear as 15h 03h in the head.
  const ByteArray echo = CreateCEchoRQ("1.2.840.10008.1.1", kVerificationContext, 0x03);
  EXPECT_EQ(echo.size(), 12u + 68u);
  EXPECT_EQ(echo, expected);
}

TEST(UpperLayer, StoreCommand) {
  // 92 = 38 for the 29-character class UID padded to 30, plus four 10-byte numbers, plus 14 for
  // "1.2.3" padded to 6. The command is 104, the PDU length 110 and the PDV length 106.
  const ByteArray expected = Cat({
      Hex({0x04, 0x00, 0x00, 0x00, 0x00, 110, 0x00, 0x00, 0x00, 106, 0x07, 0x03}),
      Hex({0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 92, 0x00, 0x00, 0x00}),  // group length 92
      Hex({0x00, 0x00, 0x02, 0x00, 30, 0x00, 0x00, 0x00}), Ascii("1.2.840.10008.5.1.4.1.1.481.5"), Hex({0x00}),
      Hex({0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00}),  // C-STORE-RQ
      Hex({0x00, 0x00, 0x10, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00}),  // message ID 1
      Hex({0x00, 0x00, 0x00, 0x07, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}),  // priority medium
      Hex({0x00, 0x00, 0x00, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}),  // a data set follows
      Hex({0x00, 0x00, 0x00, 0x10, 0x06, 0x00, 0x00, 0x00}), Ascii("1.2.3"), Hex({0x00}),
  });
  EXPECT_EQ(CreateCStoreRQ("1.2.840.10008.5.1.4.1.1.481.5", kRTPlanContext, "1.2.3"), expected);
  // An instance UID read from a data set keeps its padding and is not padded twice.
  EXPECT_EQ(CreateCStoreRQ("1.2.840.10008.5.1.4.1.1.481.5", kRTPlanContext, std::string("1.2.3\0", 6)), expected);
}

// A one-PDV P-DATA-TF with n data bytes counting up.
ByteArray PData(size_t n, int contextId, int control) {
  ByteArray data(n);
  // Bytes i * 7, wrapping at 256, so a misplaced or dropped byte changes the comparison.
  for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 7);
  return Cat({Hex({0x04, 0}), Be32(uint32_t(n + 6)), Be32(uint32_t(n + 2)), Hex({contextId, control}), data});
}

// Each fragment is a whole P-DATA-TF no longer than the maximum, carrying maximum - 12 data bytes.
// "One byte over" has 16373 data bytes and chunks of 16372, so it gives fragments of 16384 and 13
// bytes.
TEST(UpperLayer, FragmentsHoldThePeerMaximum) {
  struct Case {
    const char* name;
    uint32_t maximum;
    size_t pduSize;
    int control;
    std::vector<size_t> sizes;
    std::vector<int> controls;
  } cases[] = {
      {"fits exactly", 16384, 16384, 0x02, {16384}, {0x02}},
      {"one byte over", 16384, 16385, 0x02, {16384, 13}, {0x00, 0x02}},
      {"two full fragments", 16384, 12 + 2 * 16372, 0x02, {16384, 16384}, {0x00, 0x02}},
      {"three of a command", 100, 12 + 88 * 2 + 5, 0x03, {100, 100, 17}, {0x01, 0x01, 0x03}},
      {"no limit", 0, 100000, 0x02, {100000}, {0x02}},
      {"smallest useful maximum", 13, 15, 0x02, {13, 13, 13}, {0x00, 0x00, 0x02}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // pduSize - 12 data bytes make the built PDU exactly pduSize long.
    const ByteArray pdu = PData(c.pduSize - 12, 7, c.control);
    const TArrOfArrOfByte fragments = FragmentPData(c.maximum, pdu);
    ASSERT_EQ(fragments.size(), c.sizes.size());
    ByteArray joined;
    for (size_t i = 0; i < fragments.size(); ++i) {
      const ByteArray& f = fragments[i];
      ASSERT_EQ(f.size(), c.sizes[i]);
      EXPECT_EQ(f[0], 0x04);
      // Each fragment carries its own PDU and PDV lengths: 6 and 10 less than its size.
      EXPECT_EQ(ReadBe32(f, 2), f.size() - 6);
      EXPECT_EQ(ReadBe32(f, 6), f.size() - 10);
      EXPECT_EQ(f[10], 7);
      EXPECT_EQ(f[11], c.controls[i]);
      joined.insert(joined.end(), f.begin() + 12, f.end());
    }
    // The fragments' data joined in order must give back the original data unchanged.
    EXPECT_EQ(joined, ByteArray(pdu.begin() + 12, pdu.end()));
  }
  // A maximum of 12 or less leaves no data byte per fragment and throws; 13 is the smallest that
  // works.
  for (uint32_t tooSmall : {1u, 6u, 12u}) {
    EXPECT_THROW(FragmentPData(tooSmall, PData(100, 7, 0x02)), EVemraError) << tooSmall;
  }
}

TEST(UpperLayer, DataSetFromPackets) {
  const ByteArray whole = PData(50, 7, 0x02);
  const ByteArray data(whole.begin() + 12, whole.end());
  EXPECT_EQ(DataSetFromPData(whole), data);
  // 03h marks a command, not a data set's end, so the walk runs out of bytes and returns nothing.
  EXPECT_TRUE(DataSetFromPData(PData(50, 7, 0x03)).empty());

  ByteArray packet;
  // A maximum of 20 gives chunks of 8, so the 50 data bytes become six 20-byte fragments and one
  // of 14, 134 bytes in all.
  for (const auto& f : FragmentPData(20, whole)) packet.insert(packet.end(), f.begin(), f.end());
  EXPECT_EQ(DataSetFromPData(packet), data);
  // A packet that stops before its last fragment, or whose length runs past it, gives nothing.
  EXPECT_TRUE(DataSetFromPData(ByteArray(packet.begin(), packet.end() - 20)).empty());
  // The length field claims 62 bytes, but only 61 are there.
  EXPECT_TRUE(DataSetFromPData(ByteArray(whole.begin(), whole.end() - 1)).empty());
  // Shorter than the 12-byte head.
  EXPECT_TRUE(DataSetFromPData(ByteArray(whole.begin(), whole.begin() + 11)).empty());
  EXPECT_TRUE(DataSetFromPData(Hex({0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0x02})).empty());  // length below the PDV head
  // Only a PDU marked 02h ends the data set; anything behind it is ignored.
  const ByteArray first = PData(3, 7, 0x02);
  // The first PDU is already marked 02h, so only its 3 data bytes come back.
  EXPECT_EQ(DataSetFromPData(Cat({first, PData(10, 7, 0x02)})), ByteArray(first.begin() + 12, first.end()));
}

}  // namespace
