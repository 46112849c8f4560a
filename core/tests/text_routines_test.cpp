// CTest label: texts

#include "core/desktop.h"
#include "geometry/text_routines.h"

#include "core/tests/record_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

using record_test::RawBytes;

TEST(TextRoutines, TransliterationToAscii) {
  // A letter can become several ASCII letters (Щ gives "SC", Х gives "Ch", Þ gives "TH", Ŋ gives
  // "NG", ẞ gives "SS"), so the output may be longer than the input. A character outside the basic
  // plane, which is two UTF-16 units, still gives one '?'.
  struct Case { QString in, out; } cases[] = {
      {u"Žluťoučký kůň"_qs, u"Zlutoucky kun"_qs},
      {u"Щука"_qs, u"SCuka"_qs},
      {u"объект"_qs, u"obekt"_qs},            // hard sign dropped
      {u"Müller-Lüdenscheidt^Jürgen"_qs, u"Muller-Ludenscheidt^Jurgen"_qs},
      {u"a\tb"_qs, u"a?b"_qs},
      {u"37°C"_qs, u"37°C"_qs},
      {u"Хаос Ёж Юла Яма"_qs, u"Chaos Joz Jula Jama"_qs},
      {u"ĎÁBEL Ĺ ľ Ô ä"_qs, u"DABEL L l O a"_qs},
      {u"ŕŔśŚźŹńŃćĆ"_qs, u"rRsSzZnNcC"_qs},
      // Every letter of Latin-1 from À to ÿ, in code order, × and ÷ left out.
      {u"ÀÁÂÃÄÅ Æ Ç ÈÉÊË ÌÍÎÏ Ð Ñ ÒÓÔÕÖ Ø ÙÚÛÜ Ý Þ ß"_qs, u"AAAAAA AE C EEEE IIII D N OOOOO O UUUU Y TH ss"_qs},
      {u"àáâãäå æ ç èéêë ìíîï ð ñ òóôõö ø ùúûü ý þ ÿ"_qs, u"aaaaaa ae c eeee iiii d n ooooo o uuuu y th y"_qs},
      {u"Hospital Nº 3, 1ª planta"_qs, u"Hospital No 3, 1a planta"_qs},  // the ordinal letters of Latin-1
      // Latin Extended-A as clinics write it: Polish, Hungarian, Croatian, Baltic, Romanian and
      // Turkish, Maltese, Sami, Esperanto, Welsh, French; the letters without a decomposition by
      // their usual spelling.
      {u"Łucja Wałęsa-Źróbek, Łódź, Żywiec, Ąę Śń"_qs, u"Lucja Walesa-Zrobek, Lodz, Zywiec, Ae Sn"_qs},
      {u"Ődön Szűcs Őű"_qs, u"Odon Szucs Ou"_qs},
      {u"Đurđević"_qs, u"Durdevic"_qs},
      {u"Āā Ēē Ėė Ģģ Īī Įį Ķķ Ļļ Ņņ Ūū Ųų"_qs, u"Aa Ee Ee Gg Ii Ii Kk Ll Nn Uu Uu"_qs},
      {u"Ăă Ţţ Șș Țț Ğğ İı Şş"_qs, u"Aa Tt Ss Tt Gg Ii Ss"_qs},
      {u"Ħal Għaxaq, Ċċ Ġġ"_qs, u"Hal Ghaxaq, Cc Gg"_qs},
      {u"Ŋŋ Ŧŧ ĸ"_qs, u"NGng Tt q"_qs},
      {u"Ĉĉ Ĝĝ Ĥĥ Ĵĵ Ŝŝ Ŭŭ Ŵŵ Ŷŷ Ÿ"_qs, u"Cc Gg Hh Jj Ss Uu Ww Yy Y"_qs},
      {u"Œuvre cœur, Æbelø, Ĳssel ĳ, ŉ Ŀŀ ſ ẞ"_qs, u"OEuvre coeur, AEbelo, IJssel ij, 'n Ll s SS"_qs},
      // Decomposed, as names are often pasted: the accents apart from their letters vanish as the
      // accents of composed letters do; an overlay stroke is no accent ("=" with it reads "≠").
      {u"Mu\u0308ller-Lu\u0308denscheidt, Zo\u0308e\u0301, Wa\u0328s, S\u0326tefan, Nova\u0301c\u030Cek"_qs,
       u"Muller-Ludenscheidt, Zoe, Was, Stefan, Novacek"_qs},
      {u"a =\u0338 b"_qs, u"a =? b"_qs},
      // No spelling: symbols and other scripts stay "?", one for each character; only a letter is
      // a base, so the Greek question mark is not ';' and '≠' is not '='.
      {u"2×3÷4 €5 ©½"_qs, u"2?3?4 ?5 ??"_qs},
      {u"Αλέξης Ω"_qs, u"?????? ?"_qs},
      {u"a\u037Eb \u2260 \u212B"_qs, u"a?b ? A"_qs},
      {u"note 𝄞"_qs, u"note ?"_qs},            // one character outside the basic plane, one '?'
      {QString(), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    // With true the text is transliterated; with false (tried below) it comes back unchanged.
    EXPECT_EQ(TransliterateToAscii(c.in, true), c.out);
    // The refusal of typed names relies on the two agreeing, character by character.
    for (const uint u : c.in.toUcs4()) {
      const char32_t ch = char32_t(u);
      EXPECT_EQ(IsSpelledInAscii(ch), TransliterateToAscii(QString::fromUcs4(&ch, 1), true) != u"?"_qs) << u;
    }
  }
  EXPECT_EQ(TransliterateToAscii(u"Žluťoučký"_qs, false), u"Žluťoučký"_qs);

  // The whole of Latin Extended-A is spelled in letters (and the apostrophe of ŉ).
  for (char32_t c = 0x100; c <= 0x17F; ++c) {
    const QString spelled = TransliterateToAscii(QString::fromUcs4(&c, 1), true);
    SCOPED_TRACE(std::to_string(uint32_t(c)));
    EXPECT_TRUE(IsSpelledInAscii(c));
    EXPECT_FALSE(spelled.isEmpty());
    for (const QChar ch : spelled) EXPECT_TRUE((ch.isLetter() && ch.unicode() < 128) || ch == u'\'');
  }
}

TEST(TextRoutines, CzechDiacriticsOnlyForDeviceZero) {
  // With device 0, Ď, ď and Ů come through unchanged while ů becomes u; any other device number
  // returns the text as it is.
  EXPECT_EQ(StripCzechDiacritics(u"Ďáblice"_qs, 0), u"Ďablice"_qs);
  EXPECT_EQ(StripCzechDiacritics(u"Příliš žluťoučký kůň úpěl ďábelské ódy"_qs, 0),
            u"Prilis zlutoucky kun upel ďabelske ody"_qs);
  EXPECT_EQ(StripCzechDiacritics(u"ČŘŽŠĚŇŤÚÝÁÍÓÉ Ů"_qs, 0), u"CRZSENTUYAIOE Ů"_qs);
  EXPECT_EQ(StripCzechDiacritics(u"Ďáblice"_qs, 1), u"Ďáblice"_qs);
}

TEST(TextRoutines, LineCleanUps) {
  // Leading control characters vanish and each later one becomes a blank, while \n and \r are
  // kept; a text of tabs only becomes empty.
  EXPECT_EQ(ControlCharsToBlanks(u"\t\ta\tb"_qs), u"a b"_qs);
  EXPECT_EQ(ControlCharsToBlanks(QString::fromLatin1("a\nb\r\x01" "c\t")), u"a\nb\r c "_qs);
  EXPECT_EQ(ControlCharsToBlanks(u"\t\t"_qs), QString());
  // Tabs become blanks and the ends are trimmed, so the closing \r\n goes as well.
  EXPECT_EQ(TabsToBlanksTrim(u"\t<Department>\tRadiotherapy \r\n"_qs), u"<Department> Radiotherapy"_qs);
  EXPECT_EQ(TabsToBlanksTrim(u" \t "_qs), QString());
  EXPECT_EQ(DigitsOfString(u"123456/1234"_qs), u"1234561234"_qs);
  EXPECT_EQ(DigitsOfString(u"X10 FFF"_qs), u"10"_qs);
  EXPECT_EQ(DigitsOfString(QString()), QString());
}

TEST(TextRoutines, FixedFieldBytes) {
  // Exactly width bytes are written: at most width - 1 Latin-1 bytes, then zeros. So "abcdef" at
  // width 5 becomes "abcd" plus a zero, and width 1 holds only the zero.
  struct Case { QString text; int32_t width; QByteArray bytes; } cases[] = {
      {u"abc"_qs, 5, RawBytes({0x61, 0x62, 0x63, 0x00, 0x00})},
      {u"abcdef"_qs, 5, RawBytes({0x61, 0x62, 0x63, 0x64, 0x00})},
      {QString(), 3, RawBytes({0x00, 0x00, 0x00})},
      {u"é"_qs, 2, RawBytes({0xE9, 0x00})},          // Latin-1
      {u"Ž"_qs, 2, RawBytes({0x3F, 0x00})},          // outside Latin-1: '?'
      {u"x"_qs, 1, RawBytes({0x00})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    TStreamWriter w;
    WriteFixedAnsiString(w, c.text, c.width);
    EXPECT_EQ(w.bytes(), c.bytes);
  }
}

TEST(TextRoutines, FixedFieldReading) {
  QByteArray two = RawBytes({0x61, 0x62, 0x00, 0x7A, 0x7A, 0x64, 0x65, 0x66, 0x67, 0x68});
  TStreamReader r(two);
  // Each read takes exactly 5 bytes and returns the text up to the first zero. The second field
  // has no zero and reads as empty, and a read at the exact end of the stream returns empty
  // without throwing.
  EXPECT_EQ(ReadFixedAnsiString(r, 5), u"ab"_qs);     // bytes after the zero mean nothing
  EXPECT_EQ(ReadFixedAnsiString(r, 5), QString());   // no zero byte at all
  EXPECT_EQ(ReadFixedAnsiString(r, 5), QString());   // clean end of the stream
  EXPECT_EQ(r.position(), 10u);

  QByteArray cut = RawBytes({0x61, 0x00, 0x61});
  TStreamReader rc(cut);
  // A field cut short, 3 bytes where 5 are needed, throws EStreamError. A width of 0 for writing
  // or -1 for reading throws EVemraError instead.
  EXPECT_THROW(ReadFixedAnsiString(rc, 5), EStreamError);

  TStreamWriter w;
  EXPECT_THROW(WriteFixedAnsiString(w, u"a"_qs, 0), EVemraError);
  TStreamReader r0(two);
  EXPECT_THROW(ReadFixedAnsiString(r0, -1), EVemraError);
}

TEST(TextRoutines, FixedFieldRoundTripsThroughStoredWidths) {
  const QString name = u"Ústav radiační onkologie, Ostrava"_qs;
  for (int32_t width : {7, 17, 21, 41, 236, 256}) {
    SCOPED_TRACE(width);
    TStreamWriter w;
    WriteFixedAnsiString(w, name, width);
    ASSERT_EQ(w.size(), size_t(width));
    TStreamReader r(w.bytes());
    // The name has 33 characters, and č is not in Latin-1, so it is read back as '?'. At width 7
    // the expected text is "Ústav " (6 characters); from width 41 up, the whole name fits with
    // zeros after it.
    const QString expected = QString::fromLatin1(name.toLatin1().left(width - 1));
    EXPECT_EQ(ReadFixedAnsiString(r, width), expected);
  }
}

TEST(TextRoutines, ScrambledPasswordField) {
  TStreamWriter w;
  WriteScrambledFixedString(w, u"ab"_qs, 20);
  // Each Latin-1 byte is XORed with 0x9B and the rest of the field is zero: 'a' (0x61) gives 0xFA
  // and 'b' (0x62) gives 0xF9.
  QByteArray expected = RawBytes({0x61 ^ 0x9B, 0x62 ^ 0x9B});
  expected.append(18, '\0');
  EXPECT_EQ(w.bytes(), expected);

  // A 20-byte field keeps 19 characters. A character equal to 0x9B scrambles to a zero byte, so
  // reading stops there.
  struct Case { QString text, back; } cases[] = {
      {u"Heslo-2026"_qs, u"Heslo-2026"_qs},
      {u"0123456789012345678"_qs, u"0123456789012345678"_qs},          // 19 survive
      {u"0123456789012345678901234"_qs, u"0123456789012345678"_qs},    // 25 read back as 19
      {QString(), QString()},
      {u"ab"_qs + QChar(0x9B) + u"cd"_qs, u"ab"_qs},                   // scrambles to zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    TStreamWriter ws;
    WriteScrambledFixedString(ws, c.text, 20);
    ASSERT_EQ(ws.size(), 20u);
    TStreamReader r(ws.bytes());
    EXPECT_EQ(ReadScrambledFixedString(r, 20), c.back);
  }
}

TEST(TextRoutines, Colours) {
  // Red goes in the low byte and blue in the high byte. A component outside 0..255 counts as 0,
  // not 255: (300, 0, 255) gives only the blue byte.
  EXPECT_EQ(ComposeColorRGB(300, 0, 255), 255 * 65536);
  EXPECT_EQ(ComposeColorRGB(-1, 255, 0), 255 * 256);
  EXPECT_EQ(ComposeColorRGB(255, 221, 221), 0x00DDDDFF);
  int32_t r = -1, g = -1, b = -1;
  SplitColorRGB(0x00FF8040, r, g, b);
  EXPECT_EQ(r, 0x40);
  EXPECT_EQ(g, 0x80);
  EXPECT_EQ(b, 0xFF);
  SplitColorRGB(-1, r, g, b);  // high byte set: still three components of 255
  EXPECT_EQ(r + g + b, 3 * 255);
}

TEST(TextRoutines, RelativeElectronDensity) {
  // Densities of zero or less give 0; 0.999999 lands within 1e-5 of the 1.0 given for density 1.
  struct Case { double rho, red; } cases[] = {
      {0.5, 0.4975}, {1.0, 1.0}, {2.0, 1.85}, {-1.0, 0.0}, {0.0, 0.0}, {0.999999, 1.0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.rho);
    EXPECT_NEAR(RelElectronDensityFromDensity(c.rho), c.red, 1e-5);
  }
}

TEST(TextRoutines, DirectoryReachable) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString dir = tmp.path();
  const QString file = dir + u"/plan.dcm"_qs;
  const QString link = dir + u"/link"_qs;
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // dir/link is a symbolic link to the directory. With the flag true it counts as reachable, with
  // false it does not; a plain file, a missing path and an empty path are never reachable.
  ASSERT_TRUE(QFile::link(dir, link));
  EXPECT_TRUE(DirectoryReachable(dir, true));
  EXPECT_FALSE(DirectoryReachable(file, true));
  EXPECT_FALSE(DirectoryReachable(dir + u"/missing"_qs, true));
  EXPECT_FALSE(DirectoryReachable(QString(), true));
  EXPECT_TRUE(DirectoryReachable(link, true));
  EXPECT_FALSE(DirectoryReachable(link, false));
}

TEST(TextRoutines, LocalAddressIsNotLoopbackWhenAnotherExists) {
  bool hasOther = false;
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
    const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    if (ip >> 24 != 127) hasOther = true;
  }
  freeifaddrs(list);

  const QString ip = GetLocalIPAddress();
  in_addr parsed{};
  // An empty answer is accepted; anything else must parse as a dotted IPv4 address.
  if (!ip.isEmpty()) {
    ASSERT_EQ(inet_pton(AF_INET, ip.toLatin1().constData(), &parsed), 1) << ip.toStdString();
  }
  if (hasOther) {
    EXPECT_FALSE(ip.startsWith(u"127."_qs)) << ip.toStdString();
  }
}

TEST(TextRoutines, WaitingLetsTheEventsFlow) {
  TQuietDesktop quiet;
  TScopedDesktop use(&quiet);
  // One ProcessPendingMessage pumps the desktop's events once. A wait of 3 pumps more than once,
  // and a wait of 0 pumps none.
  ProcessPendingMessage();
  EXPECT_EQ(quiet.eventPumps(), 1);
  WaitWithMessages(3);
  EXPECT_GT(quiet.eventPumps(), 1);
  const int before = quiet.eventPumps();
  WaitWithMessages(0);
  EXPECT_EQ(quiet.eventPumps(), before);
}

}  // namespace
