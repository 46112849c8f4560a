// CTest label: configuration peer

#include "app/configuration.h"
#include "app/event_log.h"
#include "app/tests/app_config_support.h"
#include "core/error_output.h"
#include "core/tests/child_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <string>

namespace {

using ConfigurationErrors = AppConfigFixture;

// An old file is on disk while the defaults are in memory. The write runs in a child under a
// 512-byte file-size limit, and it must fail without touching the old bytes, leave no .tmp file
// behind and log exactly one line.
TEST_F(ConfigurationErrors, FailedWriteKeepsTheOldFile) {
  const QByteArray old = ConfigText({u"<Department>\tOld;"_qs});
  Write(config().FileName(), old);
  config().CreateDefaultConfiguration();
  // The size limit binds only a child, which ignores SIGXFSZ.
  const child_process::Outcome out = WriteUnderSizeLimit(512);
  ASSERT_TRUE(out.exited) << "ended by signal " << out.signal;
  EXPECT_EQ(out.code, 0) << "2: no limit, 1: written";
  // Byte-for-byte equality with the old text shows that the failed write neither truncated nor
  // partly overwrote the file it was to replace.
  EXPECT_EQ(Bytes(config().FileName()), old);
  // No name containing .tmp may remain in the configuration's folder after the failure.
  EXPECT_EQ(QFileInfo(config().FileName()).dir().entryList(QDir::Files | QDir::Hidden | QDir::System).filter(u".tmp"_qs),
            QStringList());
  const QStringList lines = LogLines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], u"Class: TQuolvanForm, method: WriteConfigFile; Error:Cannot write file "_qs + config().FileName() +
                          u": File too large"_qs);

  // Without the limit the same configuration is written.
  EXPECT_TRUE(config().WriteConfigFile());
  // More than 512 bytes are written here, so the same configuration cannot fit under the child's
  // limit, and the earlier failure came from that limit.
  EXPECT_GT(Bytes(config().FileName()).size(), 512);
}

// With CommonData reset, the write must refuse: it returns false, creates no file and logs exactly
// one line.
TEST_F(ConfigurationErrors, WriteWithoutCommonSettingsFails) {
  CommonData.reset();
  config().CreateDefaultConfiguration();
  EXPECT_FALSE(config().WriteConfigFile());
  EXPECT_FALSE(QFile::exists(config().FileName()));
  EXPECT_EQ(LogLines().size(), 1);
}

// Each case swaps one field of a freshly written good file for a malformed one. Every read must
// fail, leave no machine collection, copy the file to .bad, leave the file itself unchanged and
// add exactly one log line.
TEST_F(ConfigurationErrors, MalformedNumbersStopTheReadingAndKeepTheFile) {
  config().CreateDefaultConfiguration();
  ASSERT_TRUE(config().WriteConfigFile());
  const QByteArray good = Bytes(config().FileName());
  // 86846 must be refused, not wrapped: 86846 - 65536 = 21310, the port a 16-bit truncation would
  // give. Ports 0, 65536 and -104 are refused, as are application 256, a letter among digits,
  // units, hex, a decimal point, counts that overflow 32 bits and counts larger than the file's
  // lines.
  struct Case { const char* from; const char* to; } cases[] = {
      {"<DCMS_1>\tQLV_DCMS,QLV_DCMS,104,", "<DCMS_1>\tQLV_DCMS,QLV_DCMS,1o4,"},
      {"<DCMS_2>\tKorvyn,KVNAMER,104,192.0.2.1,12;", "<DCMS_2>\tKorvyn,KVNAMER,86846,192.0.2.1,12;"},  // not 21310
      {"<DCMS_2>\tKorvyn,KVNAMER,104,192.0.2.1,12;", "<DCMS_2>\tKorvyn,KVNAMER,65536,192.0.2.1,12;"},
      {"<DCMS_2>\tKorvyn,KVNAMER,104,192.0.2.1,12;", "<DCMS_2>\tKorvyn,KVNAMER,0,192.0.2.1,12;"},
      {"<DCMS_1>\tQLV_DCMS,QLV_DCMS,104,", "<DCMS_1>\tQLV_DCMS,QLV_DCMS,-104,"},
      {"<DCMS_2>\tKorvyn,KVNAMER,104,192.0.2.1,12;", "<DCMS_2>\tKorvyn,KVNAMER,104,192.0.2.1,x;"},
      {"<DCMS_2>\tKorvyn,KVNAMER,104,192.0.2.1,12;", "<DCMS_2>\tKorvyn,KVNAMER,104,192.0.2.1,256;"},
      {"<DCMS_2>\tKorvyn,KVNAMER,104,192.0.2.1,12;", "<DCMS_2>\tKorvyn;"},
      {"<Number of dicom services>\t2;", "<Number of dicom services>\t3;"},  // DCMS_3 missing: no port
      {"<Number of dicom services>\t2;", "<Number of dicom services>\t2.0;"},
      {"<Number of linacs>\t3;", "<Number of linacs>\tthree;"},
      {"<Number of linacs>\t3;", "<Number of linacs>\t4000000000;"},
      {"<Number of linacs>\t3;", "<Number of linacs>\t2000000000;"},  // more than lines: no endless loop
      {"<Number of leaf pairs>\t40;", "<Number of leaf pairs>\t4O;"},
      {"<Number of leaf pairs>\t40;", "<Number of leaf pairs>\t-1;"},
      {"<Number of leaf pairs>\t40;", "<Number of leaf pairs>\t100000000;"},
      {"<Min gap between leaves>\t5;", "<Min gap between leaves>\t5 mm;"},
      {"<Min gap between leaves under jaws>\t20;", "<Min gap between leaves under jaws>\t0x14;"},
      {"<Number of X enegies>\t4;", "<Number of X enegies>\t1000000;"},
  };
  // This counter grows by one per case, because every failing read must add exactly one line to
  // the shared log.
  int expectedLogLines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    QByteArray bad = good;
    // If a pattern were missing, replace() would leave the good file, which reads without error,
    // so the case would test nothing.
    ASSERT_TRUE(bad.contains(c.from));
    bad.replace(c.from, c.to);
    Write(config().FileName(), bad);
    EXPECT_FALSE(config().ReadConfigFile());
    EXPECT_EQ(config().KolekceOzr, nullptr);
    // The file the user wrote is kept beside it, replacing an older copy, and stays itself.
    EXPECT_EQ(Bytes(config().FileName() + u".bad"_qs), bad);
    EXPECT_EQ(Bytes(config().FileName()), bad);
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), ++expectedLogLines);
    EXPECT_TRUE(lines.back().startsWith(u"Class: TQuolvanForm, method: FormCreate; Error:"_qs));
    EXPECT_TRUE(lines.back().contains(u"QLV_ConfigFile.txt.bad"_qs));
  }
  // Blanks around a number are no error.
  QByteArray blanks = good;
  // Blanks on both sides of a port are trimmed, so ' 104 ' reads as 104.
  blanks.replace("<DCMS_1>\tQLV_DCMS,QLV_DCMS,104,", "<DCMS_1>\tQLV_DCMS,QLV_DCMS, 104 ,");
  Write(config().FileName(), blanks);
  EXPECT_TRUE(config().ReadConfigFile());
  EXPECT_EQ(config().DCMSList[0]->Port, 104);
  // The first and the last port are ports.
  QByteArray edges = good;
  // 1 and 65535 are accepted while 0 and 65536 above are refused, which pins the port range to
  // 1..65535.
  edges.replace("<DCMS_1>\tQLV_DCMS,QLV_DCMS,104,", "<DCMS_1>\tQLV_DCMS,QLV_DCMS,1,");
  edges.replace("<DCMS_2>\tKorvyn,KVNAMER,104,", "<DCMS_2>\tKorvyn,KVNAMER,65535,");
  Write(config().FileName(), edges);
  EXPECT_TRUE(config().ReadConfigFile());
  EXPECT_EQ(config().DCMSList[0]->Port, 1);
  EXPECT_EQ(config().DCMSList[1]->Port, 65535);
}

// A plan needs a linac, and the program never writes a file without one: such a file is damaged,
// kept beside the configuration, and the reading fails, so the defaults never replace its
// services and patient without a word.
TEST_F(ConfigurationErrors, AFileWithoutALinacIsDamaged) {
  // Both linacs have empty energy lists ({}), so the file holds linacs but none with an X-ray
  // energy.
  const std::vector<TTestLinac> withoutEnergies = {{u"M1"_qs, u"Ostrel"_qs, u"A"_qs, 80, "no", 5, 20, {}},
                                                   {u"M2"_qs, u"Talvex"_qs, u"B"_qs, 40, "yes", 5, 5, {}}};
  struct Case {
    const char* what;
    QStringList lines;
    QString fault;
  };
  const QStringList oneLinac = UserConfiguration();
  // The lambda copies the user configuration with only the linac count's value replaced; an empty
  // value gives '<Number of linacs>\t;'.
  const auto linacCount = [&](const QString& value) {
    QStringList l = oneLinac;
    l.replaceInStrings(u"<Number of linacs>\t3;"_qs, u"<Number of linacs>\t"_qs + value + u';');
    return l;
  };
  const Case cases[] = {
      {"count 0", linacCount(u"0"_qs), u"The file holds no linac: the number of linacs is 0"_qs},
      {"count -2", linacCount(u"-2"_qs), u"The file holds no linac: the number of linacs is -2"_qs},
      {"count empty", linacCount(QString()), u"The file holds no linac: the number of linacs is empty"_qs},
      {"every linac without energies", TestConfigLines(withoutEnergies), u"The file holds no linac with an X-ray energy"_qs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the previous case's copy first means the check on the .bad bytes below proves that
    // this read wrote it.
    QFile::remove(config().FileName() + u".bad"_qs);
    const QByteArray bytes = ConfigText(c.lines);
    Write(config().FileName(), bytes);
    EXPECT_FALSE(config().ReadConfigFile());
    EXPECT_EQ(config().KolekceOzr, nullptr);
    // Damage() records the fault text and the path of the copy, and the expected log line below is
    // built from both with ErrorLogLine.
    EXPECT_EQ(config().Damage().Fault, c.fault);
    EXPECT_EQ(config().Damage().KeptAs, config().FileName() + u".bad"_qs);
    EXPECT_EQ(Bytes(config().FileName() + u".bad"_qs), bytes);
    EXPECT_EQ(Bytes(config().FileName()), bytes) << "the reading writes nothing";
    ASSERT_FALSE(LogLines().isEmpty());
    EXPECT_EQ(LogLines().back(), ErrorLogLine(u"FormCreate"_qs, c.fault + u"; the file is kept as "_qs +
                                                                   config().FileName() + u".bad"_qs));
  }
  // There are four cases and each damaged read logs once, so the log holds four lines.
  EXPECT_EQ(LogLines().size(), 4);
}

// A second TEventLog on the same file appends to what the first one left. An empty line still gets
// its CRLF, and the letter Č is written as its two UTF-8 bytes C4 8D.
TEST_F(ConfigurationErrors, LogLinesAreAppendedAcrossRuns) {
  {
    TEventLog first;
    first.AppendLogLine(u"first run"_qs);
  }
  TEventLog second;  // a later run of the program
  second.AppendLogLine(u"second run \u010Desky"_qs);
  second.AppendLogLine(QString());
  second.AppendLogLine(u"end"_qs);
  // The literal is split after \x8D because a following 'e' would otherwise be read as part of the
  // hex escape.
  EXPECT_EQ(Bytes(second.FileName()), QByteArray("first run\r\nsecond run \xC4\x8D" "esky\r\n\r\nend\r\n"));
  EXPECT_EQ(ErrorLogLine(u"FormCreate"_qs, u"boom"_qs), u"Class: TQuolvanForm, method: FormCreate; Error:boom"_qs);
}

TEST_F(ConfigurationErrors, UnwritableLogGoesToTheErrorOutput) {
  // A folder at the log file's path stops the log from being opened as a file, so the line must go
  // to the error output once, without throwing.
  ASSERT_TRUE(QDir().mkdir(log().FileName()));
  {
    error_output::Capture capture;
    EXPECT_NO_THROW(log().AppendLogLine(u"cannot be logged"_qs));
    ASSERT_EQ(capture.count(), 1);
    EXPECT_EQ(capture.line(0), "cannot be logged");
  }

  // A configuration failure reported through that log reaches the error output (the child's
  // standard error) as well.
  config().CreateDefaultConfiguration();
  // The child still finds a folder at the log's path, so the WriteConfigFile failure it logs can
  // only appear on its standard error, and exactly once.
  const child_process::Outcome out = WriteUnderSizeLimit(512);
  ASSERT_TRUE(out.exited) << "ended by signal " << out.signal;
  EXPECT_EQ(out.code, 0) << "2: no limit, 1: written";
  EXPECT_EQ(child_process::Occurrences(out.errors, "Class: TQuolvanForm, method: WriteConfigFile; Error:"), 1) << out.errors;
}

}  // namespace
