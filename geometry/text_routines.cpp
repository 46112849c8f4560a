#include "geometry/text_routines.h"

#include "core/desktop.h"
#include "core/text_scanner.h"

#include <QFile>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <thread>

namespace {

struct Replacement {
  char16_t ch;
  const char* ascii;
};

// The letters spelled otherwise than by their base letter, or that have none: the Czech and
// Slovak letters as they always were, the Latin letters without a canonical decomposition by their
// usual spelling (the ordinal letters of "Nº" and "1ª" among them), and the Cyrillic letters.
// Sorted by character for the binary search below.
constexpr Replacement kAsciiOf[] = {
    {u'ª', "a"},  {u'º', "o"},  {u'Á', "A"},  {u'Æ', "AE"}, {u'É', "E"},  {u'Í', "I"},  {u'Ð', "D"},
    {u'Ó', "O"},  {u'Ø', "O"},  {u'Ú', "U"},  {u'Ý', "Y"},  {u'Þ', "TH"}, {u'ß', "ss"}, {u'á', "a"},
    {u'æ', "ae"}, {u'é', "e"},  {u'í', "i"},  {u'ð', "d"},  {u'ó', "o"},  {u'ø', "o"},  {u'ú', "u"},
    {u'ý', "y"},  {u'þ', "th"}, {u'Ć', "C"},  {u'ć', "c"},  {u'Č', "C"},  {u'č', "c"},  {u'Ď', "D"},
    {u'ď', "d"},  {u'Đ', "D"},  {u'đ', "d"},  {u'Ě', "E"},  {u'ě', "e"},  {u'Ħ', "H"},  {u'ħ', "h"},
    {u'ı', "i"},  {u'Ĳ', "IJ"}, {u'ĳ', "ij"}, {u'ĸ', "q"},  {u'Ŀ', "L"},  {u'ŀ', "l"},  {u'Ł', "L"},
    {u'ł', "l"},  {u'Ń', "N"},  {u'ń', "n"},  {u'Ň', "N"},  {u'ň', "n"},  {u'ŉ', "'n"}, {u'Ŋ', "NG"},
    {u'ŋ', "ng"}, {u'Œ', "OE"}, {u'œ', "oe"}, {u'Ŕ', "R"},  {u'ŕ', "r"},  {u'Ř', "R"},  {u'ř', "r"},
    {u'Ś', "S"},  {u'ś', "s"},  {u'Š', "S"},  {u'š', "s"},  {u'Ť', "T"},  {u'ť', "t"},  {u'Ŧ', "T"},
    {u'ŧ', "t"},  {u'Ů', "U"},  {u'ů', "u"},  {u'Ź', "Z"},  {u'ź', "z"},  {u'Ž', "Z"},  {u'ž', "z"},
    {u'ſ', "s"},  {u'Ё', "Jo"}, {u'А', "A"},  {u'Б', "B"},  {u'В', "V"},  {u'Г', "G"},  {u'Д', "D"},
    {u'Е', "E"},  {u'Ж', "Z"},  {u'З', "Z"},  {u'И', "I"},  {u'Й', "J"},  {u'К', "K"},  {u'Л', "L"},
    {u'М', "M"},  {u'Н', "N"},  {u'О', "O"},  {u'П', "P"},  {u'Р', "R"},  {u'С', "S"},  {u'Т', "T"},
    {u'У', "U"},  {u'Ф', "F"},  {u'Х', "Ch"}, {u'Ц', "C"},  {u'Ч', "C"},  {u'Ш', "S"},  {u'Щ', "SC"},
    {u'Ъ', ""},   {u'Ы', "Y"},  {u'Ь', ""},   {u'Э', "E"},  {u'Ю', "Ju"}, {u'Я', "Ja"}, {u'а', "a"},
    {u'б', "b"},  {u'в', "v"},  {u'г', "g"},  {u'д', "d"},  {u'е', "e"},  {u'ж', "z"},  {u'з', "z"},
    {u'и', "i"},  {u'й', "j"},  {u'к', "k"},  {u'л', "l"},  {u'м', "m"},  {u'н', "n"},  {u'о', "o"},
    {u'п', "p"},  {u'р', "r"},  {u'с', "s"},  {u'т', "t"},  {u'у', "u"},  {u'ф', "f"},  {u'х', "ch"},
    {u'ц', "c"},  {u'ч', "c"},  {u'ш', "s"},  {u'щ', "sc"}, {u'ъ', ""},   {u'ы', "y"},  {u'ь', ""},
    {u'э', "e"},  {u'ю', "ju"}, {u'я', "ja"}, {u'ё', "jo"}, {u'ẞ', "SS"},
};

constexpr bool SortedByChar() {
  for (size_t i = 1; i < std::size(kAsciiOf); ++i) {
    if (kAsciiOf[i - 1].ch >= kAsciiOf[i].ch) return false;
  }
  return true;
}
static_assert(SortedByChar());

const char* AsciiOf(char16_t c) {
  auto it = std::lower_bound(std::begin(kAsciiOf), std::end(kAsciiOf), c,
                             [](const Replacement& r, char16_t x) { return r.ch < x; });
  return it != std::end(kAsciiOf) && it->ch == c ? it->ascii : nullptr;
}

// Appends the plain ASCII spelling of c: c itself from 32 to 126 and the degree sign, a letter of
// the table by its entry, and any other letter with a canonical decomposition by the base letter
// it decomposes into (ä, ő, ą, ș, ǖ). False, appending nothing, when c has no spelling: symbols,
// control characters, letters of other scripts. Only a letter is a base: ';' from the Greek
// question mark or '=' from '≠' would change what the text says. An accent that comes apart from
// its letter, as a pasted name often has it ("u" and U+0308 for "ü"), is spelled as nothing, as
// the accent of a composed letter is; an overlay is no accent ('=' and U+0338 read as '≠').
bool AppendAsciiSpelling(QString& out, char32_t c) {
  if ((c >= 32 && c <= 126) || c == 176) {
    out.append(QChar(char16_t(c)));
    return true;
  }
  if (QChar::category(c) == QChar::Mark_NonSpacing && QChar::combiningClass(c) > 1) return true;
  char32_t base = c;
  while (QChar::decompositionTag(base) == QChar::Canonical) base = QChar::decomposition(base).toUcs4().front();
  for (const char32_t letter : {c, base}) {
    if (letter > 0xFFFF) continue;
    if (const char* a = AsciiOf(char16_t(letter))) {
      out.append(QLatin1StringView(a));
      return true;
    }
  }
  if ((base >= u'A' && base <= u'Z') || (base >= u'a' && base <= u'z')) {
    out.append(QChar(char16_t(base)));
    return true;
  }
  return false;
}

// The accented letters of the printouts and their plain letters, in pairs.
constexpr char16_t kCzechAccented[] = u"čřžšěňťůúýáíóéČŘŽŠĚŇŤÚÝÁÍÓÉ";
constexpr char16_t kCzechPlain[] = u"crzsentuuyaioeCRZSENTUYAIOE";
static_assert(std::size(kCzechAccented) == 28 && std::size(kCzechPlain) == 28);

void CheckWidth(int32_t n) {
  if (n < 1) throw EVemraError("Fixed text field of width " + std::to_string(n));
}

// The bytes of a fixed field before its first zero byte; empty at a clean end of the stream.
QByteArray ReadFixedBytes(TStreamReader& F, int32_t n) {
  CheckWidth(n);
  QByteArray field(n, '\0');
  if (!F.readRaw(field.data(), size_t(n))) return {};
  const qsizetype zero = field.indexOf('\0');
  return zero < 0 ? QByteArray() : field.left(zero);
}

void WriteFixedBytes(TStreamWriter& F, const QByteArray& bytes, int32_t n) {
  CheckWidth(n);
  const qsizetype used = std::min<qsizetype>(bytes.size(), n - 1);
  F.writeRaw(bytes.constData(), size_t(used));
  F.writeZeros(size_t(n - used));
}

QByteArray Scrambled(QByteArray bytes) {
  for (auto& b : bytes) b = char(uint8_t(b) ^ kPasswordScramble);
  return bytes;
}

}  // namespace

QString TransliterateToAscii(const QString& s, bool transliterate) {
  if (!transliterate) return s;
  QString out;
  out.reserve(s.size());
  // By code point, so that a character outside the basic plane gives one '?', not two.
  for (const uint c : s.toUcs4()) {
    if (!AppendAsciiSpelling(out, char32_t(c))) out.append(u'?');
  }
  return out;
}

bool IsSpelledInAscii(char32_t c) {
  QString spelling;
  return AppendAsciiSpelling(spelling, c);
}

QString StripCzechDiacritics(const QString& s, int32_t device) {
  if (device != 0) return s;
  QString out = s;
  for (auto& ch : out) {
    for (size_t k = 0; k + 1 < std::size(kCzechAccented); ++k) {
      if (ch.unicode() == kCzechAccented[k]) {
        ch = QChar(kCzechPlain[k]);
        break;
      }
    }
  }
  return out;
}

QString ControlCharsToBlanks(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (QChar ch : s) {
    if (ch.unicode() <= 9) {
      if (!out.isEmpty()) out.append(u' ');
    } else {
      out.append(ch);
    }
  }
  return out;
}

QString TabsToBlanksTrim(const QString& s) {
  QString t = s;
  t.replace(u'\t', u' ');
  return TrimBlanksAndControls(t);
}

QString DigitsOfString(const QString& s) {
  QString out;
  for (QChar ch : s) {
    if (ch >= u'0' && ch <= u'9') out.append(ch);
  }
  return out;
}

void WriteFixedAnsiString(TStreamWriter& F, const QString& s, int32_t n) {
  WriteFixedBytes(F, s.toLatin1(), n);
}

QString ReadFixedAnsiString(TStreamReader& F, int32_t n) {
  return QString::fromLatin1(ReadFixedBytes(F, n));
}

void WriteScrambledFixedString(TStreamWriter& F, const QString& s, int32_t n) {
  WriteFixedBytes(F, Scrambled(s.toLatin1().left(20)), n);
}

QString ReadScrambledFixedString(TStreamReader& F, int32_t n) {
  return QString::fromLatin1(Scrambled(ReadFixedBytes(F, n).left(20)));
}

QString GetLocalIPAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  QString loopback, other;
  for (ifaddrs* a = list; a && other.isEmpty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
    const in_addr addr = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &addr, text, sizeof text)) continue;
    const bool isLoopback = (a->ifa_flags & IFF_LOOPBACK) || (ntohl(addr.s_addr) >> 24) == 127;
    (isLoopback ? loopback : other) = QString::fromLatin1(text);
  }
  freeifaddrs(list);
  return other.isEmpty() ? loopback : other;
}

bool DirectoryReachable(const QString& path, bool follow) {
  if (path.isEmpty()) return false;
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  const int rc = follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st);
  return rc == 0 && S_ISDIR(st.st_mode);
}

void SplitColorRGB(TColor c, int32_t& red, int32_t& green, int32_t& blue) {
  red = c & 255;
  green = (c >> 8) & 255;
  blue = (c >> 16) & 255;
}

TColor ComposeColorRGB(int32_t red, int32_t green, int32_t blue) {
  auto part = [](int32_t v) { return v >= 0 && v <= 255 ? v : 0; };
  return part(red) + part(green) * 256 + part(blue) * 65536;
}

double RelElectronDensityFromDensity(double rho) {
  if (rho <= 0) return 0;
  if (rho < 1) {
    const double a = 0.02 * rho + 0.99;
    return 25 * (a * a - 0.9801);
  }
  return 0.85 * rho + 0.15;
}

void ProcessPendingMessage() {
  Desktop().ProcessEvents();
}

void WaitWithMessages(uint32_t ms) {
  // A steady clock: a wait across midnight or a clock change still lasts ms.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    ProcessPendingMessage();
    std::this_thread::yield();
  }
}
