// CTest label: texts

#include "core/language_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>

namespace {

// Each test may switch the global language, so TearDown puts English back and later tests start
// from the same state whatever order they run in.
class LanguageTextTable : public ::testing::Test {
 protected:
  void TearDown() override { SetLanguage(u"Eng"_qs); }
};

// Strict reading of one data file: number, TAB, a text without stray blanks, no duplicates.
std::map<TextNumber, QString> ReadDataFile(const QString& name) {
  std::map<TextNumber, QString> out;
  // Reads the text file from the source tree rather than from the program, so the test compares
  // the files on disk with the tables built into LanguageTextIn.
  QFile f(QStringLiteral(PROJECT_SOURCE_DIR) + u"/core/texts/"_qs + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
  const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
  // Accepts a positive number with no leading zero, one TAB, and a text that starts and ends with
  // a non-blank: "701\tCancel" passes, while "0701\tCancel", "701 Cancel" and "701\tCancel " fail.
  static const QRegularExpression form(u"^([1-9][0-9]*)\t(\\S(.*\\S)?)$"_qs);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    // Blank lines are skipped, including the empty piece that split leaves after a final newline,
    // and so are lines starting with '#'.
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    SCOPED_TRACE(name.toStdString() + ":" + std::to_string(i + 1));
    const auto m = form.match(line);
    EXPECT_TRUE(m.hasMatch()) << line.toStdString();
    // A bad line is reported and skipped, so one run lists every bad line of the file.
    if (!m.hasMatch()) continue;
    const TextNumber n = m.captured(1).toInt();
    // A duplicate is reported, but the later text still replaces the earlier one in the map.
    EXPECT_FALSE(out.count(n)) << "number " << n << " twice";
    out[n] = m.captured(2);
  }
  return out;
}

// The text numbers our sources ask for: LanguageText(<literal>) calls and TextNumber lists.
std::set<TextNumber> NumbersAskedForBySources() {
  std::set<TextNumber> numbers;
  // Only calls with a literal number are caught; a call such as LanguageText(n) adds nothing.
  static const QRegularExpression call(u"\\bLanguageText\\(\\s*([0-9]+)\\s*\\)"_qs);
  // Matches a TextNumber declaration up to an opening brace, such as "const TextNumber sides[] =
  // {"; a ';', '=', brace or parenthesis before the '=' stops the match.
  static const QRegularExpression list(u"\\bTextNumber\\b[^;={}()]*=\\s*\\{"_qs);
  static const QRegularExpression integer(u"\\b[0-9]+\\b"_qs);
  static const QRegularExpression comments(u"//[^\\n]*|/\\*.*?\\*/"_qs,
                                           QRegularExpression::DotMatchesEverythingOption);
  static const QStringList skipped{u"tests"_qs, u"bench"_qs, u"cmake"_qs, u"scripts"_qs};

  std::function<void(const QDir&)> walk = [&](const QDir& dir) {
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
      const QString name = fi.fileName();
      if (fi.isDir()) {
        // Hidden directories, build directories and the skipped ones are never entered, so test
        // and tool sources do not add numbers.
        if (!name.startsWith(u'.') && !name.startsWith(u"build"_qs) && !skipped.contains(name)) {
          walk(QDir(fi.filePath()));
        }
        continue;
      }
      if (!name.endsWith(u".h"_qs) && !name.endsWith(u".cpp"_qs)) continue;
      QFile f(fi.filePath());
      if (!f.open(QIODevice::ReadOnly)) continue;
      QString src = QString::fromUtf8(f.readAll());
      src.remove(comments);
      for (auto it = call.globalMatch(src); it.hasNext();) numbers.insert(it.next().captured(1).toInt());
      for (auto it = list.globalMatch(src); it.hasNext();) {
        const auto m = it.next();
        // The list body runs to the next "};" after the brace, or to the end of the source if
        // there is none.
        const qsizetype end = src.indexOf(u"};"_qs, m.capturedEnd());
        const QString body = src.mid(m.capturedEnd(), end < 0 ? -1 : end - m.capturedEnd());
        for (auto n = integer.globalMatch(body); n.hasNext();) {
          // For a body "{1, 2, 0}" this inserts 1 and 2 and skips 0.
          const int v = n.next().captured().toInt();
          if (v != 0) numbers.insert(v);  // 0 marks "no text"
        }
      }
    }
  };
  walk(QDir(QStringLiteral(PROJECT_SOURCE_DIR)));
  return numbers;
}

TEST_F(LanguageTextTable, SwitchingTakesEffectForLaterTexts) {
  EXPECT_EQ(CurrentLanguage(), Eng);
  // The text is copied when it is returned, so the later switch to Czech must leave before
  // unchanged.
  const QString before = LanguageText(701);
  EXPECT_EQ(before, u"Cancel"_qs);
  SetLanguage(u"Cz"_qs);
  EXPECT_EQ(CurrentLanguage(), Cz);
  EXPECT_EQ(LanguageText(701), u"Storno"_qs);
  EXPECT_EQ(LanguageText(410), u"Tělo"_qs);
  EXPECT_EQ(before, u"Cancel"_qs);
  // Language codes are case-sensitive: empty, "Rus", "cz" and "ENG" are all rejected, and the
  // language stays Czech.
  for (const QString& code : {QString(), u"Rus"_qs, u"cz"_qs, u"ENG"_qs}) {  // unknown codes change nothing
    SetLanguage(code);
    EXPECT_EQ(CurrentLanguage(), Cz) << code.toStdString();
  }
  SetLanguage(u"Eng"_qs);
  EXPECT_EQ(LanguageText(410), u"Body"_qs);
}

TEST_F(LanguageTextTable, MissingNumberGivesEmptyText) {
  // A negative number, zero, a gap in the numbering and a number past the end all give an empty
  // text.
  for (TextNumber n : {-1, 0, 4, 99999}) {
    EXPECT_TRUE(LanguageText(n).isEmpty()) << n;
  }
  // Russian and French have no table, so they give empty texts and no numbers.
  EXPECT_TRUE(LanguageTextIn(Rus, 700).isEmpty());
  EXPECT_TRUE(LanguageTextNumbers(Fr).empty());
}

TEST_F(LanguageTextTable, DataFilesAreWellFormedAndCompiledIn) {
  const auto eng = ReadDataFile(u"eng.txt"_qs);
  const auto cz = ReadDataFile(u"cz.txt"_qs);
  std::vector<TextNumber> engNumbers, czNumbers;
  // std::map iterates in ascending order, so this equality needs LanguageTextNumbers to list
  // numbers in ascending order as well.
  for (const auto& [n, text] : eng) {
    engNumbers.push_back(n);
    EXPECT_EQ(LanguageTextIn(Eng, n), text) << n;
  }
  for (const auto& [n, text] : cz) {
    czNumbers.push_back(n);
    EXPECT_EQ(LanguageTextIn(Cz, n), text) << n;
  }
  EXPECT_EQ(engNumbers, czNumbers) << "both languages hold the same numbers";
  EXPECT_EQ(LanguageTextNumbers(Eng), engNumbers);
  EXPECT_EQ(LanguageTextNumbers(Cz), czNumbers);
  // Guards against an empty or unread file, which would make every comparison above pass without
  // checking anything.
  EXPECT_GT(engNumbers.size(), 100u);
}

TEST_F(LanguageTextTable, ListTextsKeepTheirSeparatorsAndOrder) {
  for (TJazyk lang : {Eng, Cz}) {
    SCOPED_TRACE(int(lang));
    const QStringList length = LanguageTextIn(lang, 1178).split(u',');
    const QStringList dose = LanguageTextIn(lang, 1177).split(u',');
    ASSERT_EQ(length.size(), 3);   // mm, cm, inch
    ASSERT_EQ(dose.size(), 2);     // Gy, cGy
    EXPECT_EQ(length[0], u"mm"_qs);  // the configuration file is read back by these names
    EXPECT_EQ(dose[1], u"cGy"_qs);
    EXPECT_EQ(LanguageTextIn(lang, 1180).split(u',').size(), 5);  // one name per radiation kind
    EXPECT_EQ(LanguageTextIn(lang, 476).split(u'/').size(), 2);   // the two language choices
    EXPECT_EQ(LanguageTextIn(lang, 2495).split(u'/').size(), 2);  // two reference points
    EXPECT_TRUE(LanguageTextIn(lang, 2113).contains(u'/'));
    for (TextNumber n : {1, 2, 3, 16, 17, 2002}) {  // patient sides: six distinct labels
      EXPECT_FALSE(LanguageTextIn(lang, n).isEmpty());
    }
  }
}

TEST_F(LanguageTextTable, EveryNumberOurCodeAsksForExistsInBothLanguages) {
  const std::set<TextNumber> asked = NumbersAskedForBySources();
  // Checks the scan itself: if the patterns stopped matching, these known numbers would be missing
  // and the loop below would check nothing.
  for (TextNumber n : {125, 701, 1671, 2113, 2309, 2652}) {  // the message box's own, as a check of the scan
    EXPECT_TRUE(asked.count(n)) << n;
  }
  for (TextNumber n : asked) {
    EXPECT_FALSE(LanguageTextIn(Eng, n).isEmpty()) << "English text " << n << " is missing";
    EXPECT_FALSE(LanguageTextIn(Cz, n).isEmpty()) << "Czech text " << n << " is missing";
  }
}

}  // namespace
