// CTest label: texts

#include "core/common_settings.h"
#include "core/desktop.h"
#include "core/error_output.h"
#include "core/language_text.h"
#include "core/shared_procedures.h"
#include "core/stream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

TEST(SharedProcedures, UIDRootWithAndWithoutInstallationNumber) {
  EXPECT_EQ(InstallationNumber(), 0u);
  EXPECT_EQ(UIDRoot(), "2.999.7305.20261214.10101.2.0");
  SetInstallationNumber(17);
  EXPECT_EQ(UIDRoot(), "2.999.7305.20261214.10101.2.17");
  SetInstallationNumber(0);
  EXPECT_EQ(UIDRoot(), "2.999.7305.20261214.10101.2.0");
  EXPECT_EQ(InstanceCreatorUID(), "2.999.7305.20261214.10101.2");
}

class SharedProceduresVersion : public ::testing::Test {
 protected:
  // The test changes the working directory with QDir::setCurrent, so SetUp saves it and TearDown
  // puts it back; otherwise every later test would run in the binary's directory or in a temporary
  // directory that no longer exists.
  void SetUp() override { saved_ = QDir::currentPath(); }
  void TearDown() override { QDir::setCurrent(saved_); }
  QString saved_;
};

TEST_F(SharedProceduresVersion, OwnProgramOtherFileMissingFile) {
  // On Linux /proc/self/exe links to the running test binary; its canonical directory becomes the
  // current directory, so GetVersion can be given the bare file name of the binary.
  const QFileInfo self(QStringLiteral("/proc/self/exe"));
  ASSERT_TRUE(QDir::setCurrent(self.canonicalPath()));
  // Capture collects every error line written from here to the end of the test, so each count
  // below covers all the GetVersion calls made so far, not just the last one.
  error_output::Capture errors;
  const QString own = GetVersion(QFileInfo(self.canonicalFilePath()).fileName());
  // The running binary's own version must be three dot-separated numbers and must equal
  // ProjectVersion().
  EXPECT_TRUE(QRegularExpression(u"^[0-9]+\\.[0-9]+\\.[0-9]+$"_qs).match(own).hasMatch()) << own.toStdString();
  EXPECT_EQ(own, ProjectVersion());
  EXPECT_EQ(errors.count(), 0);

  QTemporaryDir tmp;
  ASSERT_TRUE(QDir::setCurrent(tmp.path()));
  {
    QFile f(u"notes.txt"_qs);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no version block");
  }
  // A readable file that has no version block gives an empty string and writes no error line, so
  // the count stays at 0.
  EXPECT_EQ(GetVersion(u"notes.txt"_qs), QString());
  EXPECT_EQ(errors.count(), 0);

  // A missing file also gives an empty string, but it writes exactly one line; the expected text
  // is compared character for character, spacing included.
  EXPECT_EQ(GetVersion(u"QLV.exe"_qs), QString());
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.line(0), "unit XVemraProcedury, function GetVersion, file  QLV.exedoes not exist");
}

TEST(SharedProcedures, LengthUnitInfo) {
  // Each case gives the factor that turns millimetres into the unit, the number of decimals, and
  // the English and Czech names. The inch factor is 1/double(25.4f), the float value of 25.4
  // widened to double, not the exact 1/25.4.
  struct Case { TJednotky unit; double factor; int32_t decimals; const char16_t* eng; const char16_t* cz; } cases[] = {
      {mm, 1.0, 0, u"mm", u"mm"},
      {cm, 0.1, 1, u"cm", u"cm"},
      {inch, 1.0 / double(25.4f), 1, u"inch", u"palec"},
      {Gy, 1.0, -7, u"", u""},      // a dose unit: no name, decimals untouched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.unit));
    for (bool czech : {false, true}) {
      SetLanguage(czech ? u"Cz"_qs : u"Eng"_qs);
      // These start values are ones no real result has (-1, -7 and "old"), so each expectation
      // shows whether the call overwrote that output; for Gy the name still changes from "old" to
      // empty.
      double factor = -1;
      int32_t decimals = -7;
      QString name = u"old"_qs;
      LengthUnitInfo(c.unit, factor, decimals, name);
      EXPECT_DOUBLE_EQ(factor, c.factor);
      EXPECT_EQ(decimals, c.decimals);
      EXPECT_EQ(name, QString::fromUtf16(czech ? c.cz : c.eng));
    }
  }
  SetLanguage(u"Eng"_qs);
  double factor = 0;
  int32_t decimals = 0;
  QString name;
  LengthUnitInfo(inch, factor, decimals, name);
  // 1/double(25.4f) is about 0.03937007933, while the exact 1/25.4 is about 0.03937007874; the
  // 1e-11 tolerance is small enough to tell the two apart.
  EXPECT_NEAR(factor, 0.03937007933, 1e-11);
}

TEST(SharedProcedures, LengthUnitInfoOfTheSettings) {
  SetLanguage(u"Eng"_qs);
  // CommonData is moved out so the overload without a unit finds no settings. It is moved back at
  // the end so later tests see the original object.
  auto saved = std::move(CommonData);
  double factor = -1;
  int32_t decimals = -7;
  QString name = u"old"_qs;
  LengthUnitInfo(factor, decimals, name);  // no settings yet: nothing to tell
  EXPECT_EQ(factor, -1);
  EXPECT_EQ(decimals, -7);
  EXPECT_EQ(name, u"old"_qs);

  CommonData = std::make_unique<TCommonData>();
  CommonData->VytvoreniInstHodnot();  // centimetres
  // This overload takes the unit from CommonData, so fresh settings give the same factor, decimals
  // and name as LengthUnitInfo(cm, ...) does.
  LengthUnitInfo(factor, decimals, name);
  EXPECT_DOUBLE_EQ(factor, 0.1);
  EXPECT_EQ(decimals, 1);
  EXPECT_EQ(name, u"cm"_qs);
  CommonData->SetLengthUnit(inch);
  LengthUnitInfo(factor, decimals, name);
  EXPECT_DOUBLE_EQ(factor, 1.0 / double(25.4f));
  EXPECT_EQ(decimals, 1);
  EXPECT_EQ(name, u"inch"_qs);
  CommonData = std::move(saved);
}

TEST(SharedProceduresMessageBox, ButtonSets) {
  // Each row gives the caption text numbers of the three buttons, with 0 for a hidden button; the
  // types 7 and -1 get the same buttons as type 0.
  struct Case { int32_t typ; TextNumber first, second, third; } cases[] = {
      {0, 700, 0, 0}, {1, 125, 126, 0}, {2, 125, 126, 701}, {3, 700, 0, 701},
      {4, 0, 0, 1671}, {5, 2309, 2113, 701}, {6, 125, 2652, 701}, {7, 700, 0, 0}, {-1, 700, 0, 0},
  };
  // The results are fixed by button position (6, 7 and 2) whatever the caption; only the second
  // button of type 5 has UpToSlash set.
  const int32_t kResults[3] = {6, 7, 2};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typ);
    const auto b = MessageBoxButtons(c.typ);
    const TextNumber texts[3] = {c.first, c.second, c.third};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(b[i].Visible, texts[i] != 0) << i;
      if (texts[i] != 0) {
        EXPECT_EQ(b[i].Text, texts[i]) << i;
      }
      EXPECT_EQ(b[i].Result, kResults[i]) << i;  // whatever the caption
      EXPECT_EQ(b[i].UpToSlash, c.typ == 5 && i == 1);
    }
  }
}

TEST(SharedProceduresMessageBox, AnswersThroughTheSeam) {
  // TScopedDesktop makes quiet the object that Desktop() returns for this scope, so VmRMessageBox
  // asks quiet and shows no window.
  TQuietDesktop quiet;
  TScopedDesktop use(&quiet);
  struct Case { int32_t typ; int32_t scripted; int32_t answer; bool possible; } cases[] = {
      {1, 6, 6, true},  {1, 7, 7, true},  {1, 2, 2, true},    // yes / no, or closed
      {3, 6, 6, true},                                        // OK of set 3 answers 6
      {4, 2, 2, true},  {4, 6, 2, false},                     // set 4 has only the third button
      {0, 7, 2, false}, {0, 6, 6, true},
      {6, 7, 7, true},  {5, 7, 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.typ) + "/" + std::to_string(c.scripted));
    quiet.Reset();
    // One answer is scripted per case. If the answer is not the Result of a visible button of that
    // type, quiet counts it as impossible and the box answers 2. For example, type 4 shows only
    // the third button, so a scripted 6 becomes 2; type 0 shows only the first button, so a
    // scripted 7 also becomes 2.
    quiet.ScriptAnswers({c.scripted});
    EXPECT_EQ(VmRMessageBox(u"Replace the block?"_qs, u"Blocks"_qs, c.typ, 3, 100, 200), c.answer);
    EXPECT_EQ(quiet.impossibleAnswers(), c.possible ? 0 : 1);
  }
  quiet.Reset();
  // No answer is scripted after Reset, so the reply is kAnswerCancel. The request's type, Obr and
  // position arrive in the message unchanged, and the empty caption stays empty.
  EXPECT_EQ(VmRMessageBox(u"Plain warning"_qs, QString(), 0, 2, -1, -1), kAnswerCancel);  // nobody answers
  const auto shown = quiet.messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text, u"Plain warning"_qs);
  EXPECT_EQ(shown[0].Caption, QString());
  EXPECT_EQ(shown[0].Typ, 0);
  EXPECT_EQ(shown[0].Obr, 2);
  EXPECT_EQ(shown[0].PosX, -1);
  EXPECT_EQ(shown[0].PosY, -1);
  EXPECT_FALSE(shown[0].IsList);
}

TEST(SharedProceduresMessageBox, FailingDesktopAnswersZeroWithOneLine) {
  struct Broken : TQuietDesktop {
    // ShowMessage throws EVemraError; VmRMessageBox catches it, returns 0 and writes one line that
    // holds the unit, the function and the exception text.
    int32_t ShowMessage(const TMessageRequest&) override { throw EVemraError("no window system"); }
  } broken;
  TScopedDesktop use(&broken);
  error_output::Capture errors;
  EXPECT_EQ(VmRMessageBox(u"x"_qs, u"y"_qs, 1, 3, -1, -1), 0);
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.line(0), "Unit: XVemraProcedury, function: VmRMessageBox; Error: no window system");
}

TEST(SharedProceduresMessageBox, QuietDesktopCountsWhatItWasAsked) {
  TQuietDesktop quiet;
  {
    TScopedDesktop use(&quiet);
    EXPECT_EQ(&Desktop(), &quiet);
    Desktop().Beep();
    Desktop().Beep();
    Desktop().Progress(3, 10);
    Desktop().SetBusyCursor(true);
  }
  // When the scope ends, Desktop() is the shared QuietDesktop() again, while the local quiet
  // object keeps its counts so they can be checked here.
  EXPECT_EQ(&Desktop(), &QuietDesktop());  // restored at the end of the scope
  EXPECT_EQ(quiet.beeps(), 2);
  EXPECT_EQ(quiet.progress(), (std::vector<std::pair<int32_t, int32_t>>{{3, 10}}));
  EXPECT_TRUE(quiet.busy());
}

}  // namespace
