// CTest label: configuration

#include "app/configuration.h"
#include "app/tests/app_config_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A small valid file: one service, two linacs, a default patient.
QStringList BaseFile() {
  return TestConfigLines({{u"M1"_qs, u"Ostrel"_qs, u"A1"_qs, 80, "no", 5, 20, {u"X06"_qs}},
                          {u"M2"_qs, u"Talvex"_qs, u"A2,B2"_qs, 40, "yes", 3, 4, {u"X10"_qs, u"X15"_qs}}});
}

// Replaces the n-th (from 0) line equal to `from`; with an empty `to` the line is removed.
void Edit(QStringList& lines, const char16_t* from, const char16_t* to, int n = 0) {
  // Skips lines unequal to `from` without touching n, then skips matches while n counts down; with
  // n = 1 the first match sees 1 > 0 and is skipped (n becomes 0), and the second sees 0 > 0 false
  // and is edited.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i] != QString::fromUtf16(from) || n-- > 0) continue;
    // Removing shifts the later lines up, which is harmless because the function returns right
    // after.
    if (QStringView(to).isEmpty()) {
      lines.removeAt(i);
    } else {
      lines[i] = QString::fromUtf16(to);
    }
    return;
  }
  // Reached only when fewer than n + 1 lines match; the failure is non-fatal, so the case still
  // reads the unedited file.
  ADD_FAILURE() << "no line " << QString::fromUtf16(from).toStdString();
}

// Beam codes of one machine in index order; for the second machine of BaseFile this gives {X10,
// X15}.
QStringList Codes(const TXOzarovac& m) {
  QStringList c;
  for (int32_t j = 0; j < m.PocetSvazku(); ++j) c << m.Svazek(j)->KodZareni;
  return c;
}

using ConfigurationRead = AppConfigFixture;

// A clean reading of the base file fills every field and writes nothing to the log.
TEST_F(ConfigurationRead, BaseFile) {
  Write(config().FileName(), ConfigText(BaseFile()));
  ASSERT_TRUE(config().ReadConfigFile());
  const auto& c = config();
  EXPECT_EQ(c.Pracoviste, u"Radioterapie"_qs);
  ASSERT_EQ(c.DCMSList.size(), 1u);
  EXPECT_EQ(c.DCMSList[0]->ServiceName, u"Own"_qs);
  EXPECT_EQ(c.DCMSList[0]->AET, u"OWN_AE"_qs);
  EXPECT_EQ(c.DCMSList[0]->Port, 104);
  EXPECT_EQ(c.DCMSList[0]->Add, u"10.0.0.5"_qs);
  EXPECT_EQ(c.DCMSList[0]->Aplikace, 0);
  // Index 1 is M2, the second machine of BaseFile.
  ASSERT_EQ(c.KolekceOzr->Count(), 2);
  EXPECT_EQ(Codes(*c.KolekceOzr->Ozarovac(1)), (QStringList{u"X10"_qs, u"X15"_qs}));
  EXPECT_EQ(c.KolekceOzr->Ozarovac(1)->MLC->MinMezera, 3);
  EXPECT_EQ(c.KolekceOzr->Ozarovac(1)->MLC->VzdPodClonou, 4);
  EXPECT_EQ(c.DefaultPac, u"Jan#Novak#42"_qs);
  EXPECT_TRUE(LogLines().isEmpty());
}

// Each row gives a name for the trace, an edit of fresh base lines, the expected return of
// ReadConfigFile and checks that run even when the reading fails.
TEST_F(ConfigurationRead, EdgeCases) {
  using Check = std::function<void(const TQuolvaneConfiguration&)>;
  struct Case {
    const char* what;
    std::function<void(QStringList&)> edit;
    bool result;
    Check check;
  };
  // Gives 0 when no machine collection exists, so checks after a failed reading never dereference
  // null.
  const auto machines = [](const TQuolvaneConfiguration& c) { return c.KolekceOzr ? c.KolekceOzr->Count() : 0; };
  const Case cases[] = {
      {"language GR", [](QStringList& l) { Edit(l, u"<Language>\tEng;", u"<Language>\tGR;"); }, true,
       [](auto& c) { EXPECT_EQ(c.Jazyk, Gr); }},
      {"language cz", [](QStringList& l) { Edit(l, u"<Language>\tEng;", u"<Language>\tcz;"); }, true,
       [](auto& c) { EXPECT_EQ(c.Jazyk, Cz); }},
      {"language UA", [](QStringList& l) { Edit(l, u"<Language>\tEng;", u"<Language>\tUA;"); }, true,
       [](auto& c) { EXPECT_EQ(c.Jazyk, Eng); }},
      {"key in small letters", [](QStringList& l) { Edit(l, u"<Department>\tRadioterapie;", u"<dEPARTMENT>\tX;"); },
       true, [](auto& c) { EXPECT_EQ(c.Pracoviste, u"X"_qs); }},
      {"indented key", [](QStringList& l) { Edit(l, u"<Department>\tRadioterapie;", u" <Department>\tX;"); }, true,
       [](auto& c) { EXPECT_EQ(c.Pracoviste, QString()); }},
      {"comment after the value", [](QStringList& l) { Edit(l, u"<Department>\tRadioterapie;", u"<Department>\tA B; C"); },
       true, [](auto& c) { EXPECT_EQ(c.Pracoviste, u"A B"_qs); }},
      {"length unit MM", [](QStringList& l) { Edit(l, u"<Lenght unit>\tmm;", u"<Lenght unit>\tMM;"); }, true,
       [](auto& c) {
         // "MM" is not taken as mm: the length unit falls to cm with factor 0.1, just as "CGY"
         // leaves the dose unit at Gy and "UA" leaves the language at Eng.
         EXPECT_EQ(c.jD, u"cm"_qs);
         EXPECT_EQ(c.kf, 0.1);
         EXPECT_EQ(c.dm, 1);
       }},
      {"length unit mm", [](QStringList&) {}, true,
       [](auto& c) {
         EXPECT_EQ(c.jD, u"mm"_qs);
         EXPECT_EQ(c.kf, 1.0);
         EXPECT_EQ(c.dm, 0);
         EXPECT_EQ(c.jGy, u"Gy"_qs);
       }},
      {"dose unit cGy", [](QStringList& l) { Edit(l, u"<Dose unit>\tGy;", u"<Dose unit>\tcGy;"); }, true,
       [](auto& c) { EXPECT_EQ(c.jGy, u"cGy"_qs); }},
      {"dose unit CGY", [](QStringList& l) { Edit(l, u"<Dose unit>\tGy;", u"<Dose unit>\tCGY;"); }, true,
       [](auto& c) { EXPECT_EQ(c.jGy, u"Gy"_qs); }},
      {"0 services",
       [](QStringList& l) {
         // Both the count and the service line go, so the reading succeeds with no services and
         // both machines.
         Edit(l, u"<Number of dicom services>\t1;", u"<Number of dicom services>\t0;");
         Edit(l, u"<DCMS_1>\tOwn,OWN_AE,104,10.0.0.5,0;", u"");
       },
       true, [&](auto& c) {
         EXPECT_TRUE(c.DCMSList.empty());
         EXPECT_EQ(machines(c), 2);
       }},
      {"services count missing", [](QStringList& l) { Edit(l, u"<Number of dicom services>\t1;", u""); }, false,
       [&](auto& c) {
         // Without the services count the reading fails, yet two built-in services stand, both
         // filtering, and no machines are read.
         ASSERT_EQ(c.DCMSList.size(), 2u);
         EXPECT_EQ(c.DCMSList[0]->AET, u"QLV_DCMS"_qs);
         EXPECT_EQ(c.DCMSList[0]->Add, kTestLocalIP);
         EXPECT_EQ(c.DCMSList[1]->AET, u"KVNAMER"_qs);
         EXPECT_TRUE(c.DCMSList[0]->Filtruj && c.DCMSList[1]->Filtruj);
         EXPECT_EQ(machines(c), 0);
       }},
      {"application code empty", [](QStringList& l) { Edit(l, u"<DCMS_1>\tOwn,OWN_AE,104,10.0.0.5,0;", u"<DCMS_1>\tO,A,1,h;"); },
       true, [](auto& c) { EXPECT_EQ(c.DCMSList[0]->Aplikace, 12); }},
      {"key inherited from a later block", [](QStringList& l) { Edit(l, u"<Number of leaf pairs>\t80;", u""); }, true,
       [](auto& c) {
         // The leaf-pair key removed from M1's block is taken from M2's later block, so M1 gets
         // 40.
         EXPECT_EQ(c.KolekceOzr->Ozarovac(0)->MLC->NumberOfLeafs, 40);
         EXPECT_EQ(c.KolekceOzr->Ozarovac(0)->MLC->PocetL_p(), 40);
       }},
      {"0 energies", [](QStringList& l) { Edit(l, u"<Number of X enegies>\t1;", u"<Number of X enegies>\t0;"); }, true,
       [&](auto& c) {
         // A machine with 0 energies is dropped, so M2 moves to index 0.
         ASSERT_EQ(machines(c), 1);
         EXPECT_EQ(c.KolekceOzr->Ozarovac(0)->Nazev, u"M2"_qs);
       }},
      {"energy count missing", [](QStringList& l) { Edit(l, u"<Number of X enegies>\t1;", u"<Number of X enegies>\t;"); },
       true, [](auto& c) {
         // An empty energy count still yields one beam, with code X06, energy 0, type X and SAD
         // 1000.
         const TXOzarovac& m = *c.KolekceOzr->Ozarovac(0);
         ASSERT_EQ(m.PocetSvazku(), 1);
         EXPECT_EQ(m.Svazek(0)->KodZareni, u"X06"_qs);
         EXPECT_EQ(m.Svazek(0)->Energie, 0);
         EXPECT_EQ(m.Svazek(0)->Zareni, X);
         EXPECT_EQ(m.Svazek(0)->SAD, 1000);
       }},
      {"unit begin marker missing", [](QStringList& l) { Edit(l, u"<X_2 begin>", u""); }, true,
       [](auto& c) { EXPECT_EQ(Codes(*c.KolekceOzr->Ozarovac(1)), (QStringList{u"X10"_qs, u"X10"_qs})); }},
      {"default patient missing", [](QStringList& l) { Edit(l, u"<Default Patient>\tJan#Novak#42;", u""); }, true,
       [](auto& c) { EXPECT_EQ(c.DefaultPac, u"Checks#Acceptance#1234567890"_qs); }},
      {"default patient above the last machine's end",
       [](QStringList& l) {
         // Placed inside M2's block, before its end marker, the patient key is not read and the
         // built-in default stands.
         Edit(l, u"<Default Patient>\tJan#Novak#42;", u"");
         l.insert(l.indexOf(u"<LU_2 end>"_qs), u"<Default Patient>\tJan#Novak#42;"_qs);
       },
       true, [](auto& c) { EXPECT_EQ(c.DefaultPac, u"Checks#Acceptance#1234567890"_qs); }},
      {"default patient at the top", [](QStringList& l) {
         // Index 3 is near the top, above the machines; the key is not read there either.
         Edit(l, u"<Default Patient>\tJan#Novak#42;", u"");
         l.insert(3, u"<Default Patient>\tJan#Novak#42;"_qs);
       },
       true, [](auto& c) { EXPECT_EQ(c.DefaultPac, u"Checks#Acceptance#1234567890"_qs); }},
      {"four lines", [](QStringList& l) { l = l.mid(3, 4); }, false, [&](auto& c) { EXPECT_EQ(machines(c), 0); }},
  };
  // Every case reuses the same configuration object and file name, and AReadingStartsFromNothing
  // shows that a reading clears earlier values.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QStringList lines = BaseFile();
    k.edit(lines);
    Write(config().FileName(), ConfigText(lines));
    EXPECT_EQ(config().ReadConfigFile(), k.result);
    k.check(config());
    // Even failed readings here leave no .bad copy; keeping a damaged file is not the work of
    // ReadConfigFile.
    EXPECT_FALSE(QFile::exists(config().FileName() + u".bad"_qs));
  }
  // Neither a good reading nor a failed one writes to the log.
  EXPECT_TRUE(LogLines().isEmpty());
}

// A missing file gives false and is not created; an empty file, a byte-order mark alone, or four
// lines (as in the "four lines" case) are not readings either.
TEST_F(ConfigurationRead, MissingOrShortFileIsNoReading) {
  EXPECT_FALSE(config().ReadConfigFile());
  EXPECT_FALSE(QFile::exists(config().FileName()));
  for (const QByteArray& bytes : {QByteArray(), QByteArray("\xEF\xBB\xBF"), QByteArray("1\r\n2\r\n3\r\n4\r\n")}) {
    Write(config().FileName(), bytes);
    EXPECT_FALSE(config().ReadConfigFile());
  }
  EXPECT_TRUE(LogLines().isEmpty());
}

// A default configuration with changed fields is cleared by a reading that fails for want of a
// file: no machines, no services, Eng and an empty department.
TEST_F(ConfigurationRead, AReadingStartsFromNothing) {
  config().CreateDefaultConfiguration();
  config().Pracoviste = u"Old"_qs;
  config().Jazyk = Cz;
  EXPECT_FALSE(config().ReadConfigFile());
  EXPECT_EQ(config().KolekceOzr, nullptr);
  EXPECT_TRUE(config().DCMSList.empty());
  EXPECT_EQ(config().Jazyk, Eng);
  EXPECT_EQ(config().Pracoviste, QString());
}

}  // namespace
