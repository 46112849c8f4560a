// CTest label: configuration

#include "app/configuration.h"
#include "app/tests/app_config_support.h"

#include <gtest/gtest.h>

namespace {

// The default configuration as the file must hold it, written out line by line.
const QStringList kDefaultFile = {
    u"******************************************"_qs,
    u"*Quolvane configuration file*"_qs,
    u"******************************************"_qs,
    u"<Language>\tEng;"_qs,
    u"<Department>\t;"_qs,
    u"<Dicom begin>"_qs,
    u"<Number of dicom services>\t2;"_qs,
    u"\t\t*Caption,AET,Port,IP,Application*"_qs,
    u"<DCMS_1>\tQLV_DCMS,QLV_DCMS,104,10.1.2.3,0;"_qs,
    u"<DCMS_2>\tKorvyn,KVNAMER,104,192.0.2.1,12;"_qs,
    u"<Dicom end>"_qs,
    u"<Lenght unit>\tmm;"_qs,
    u"<Dose unit>\tGy;"_qs,
    u"<Linacs begin>"_qs,
    u"<Number of linacs>\t3;"_qs,
    u"<LU_1 begin>"_qs,
    u"<LU Name>\tOstrel HD;"_qs,
    u"<LU Type>\tOstrel;"_qs,
    u"<Beam matched aliases>\t1_LU,2_LU,3_LU,4_LU;"_qs,
    u"<Collimator begin>"_qs,
    u"<Number of leaf pairs>\t80;"_qs,
    u"<Backup jaws under leaves>\tno;"_qs,
    u"<Min gap between leaves>\t5;"_qs,
    u"<Min gap between leaves under jaws>\t20;"_qs,
    u"<Collimator end>"_qs,
    u"<Number of X enegies>\t5;"_qs,
    u"<X_1 begin>"_qs, u"<Beam Code>\tX06;"_qs, u"<X_1 end>"_qs,
    u"<X_2 begin>"_qs, u"<Beam Code>\tX10;"_qs, u"<X_2 end>"_qs,
    u"<X_3 begin>"_qs, u"<Beam Code>\tX15;"_qs, u"<X_3 end>"_qs,
    u"<X_4 begin>"_qs, u"<Beam Code>\tX06 FFF;"_qs, u"<X_4 end>"_qs,
    u"<X_5 begin>"_qs, u"<Beam Code>\tX10 FFF;"_qs, u"<X_5 end>"_qs,
    u"<LU_1 end>"_qs,
    u"<LU_2 begin>"_qs,
    u"<LU Name>\tTalvex;"_qs,
    u"<LU Type>\tTalvex;"_qs,
    u"<Beam matched aliases>\t1_LU,2_LU,3_LU,4_LU;"_qs,
    u"<Collimator begin>"_qs,
    u"<Number of leaf pairs>\t40;"_qs,
    u"<Backup jaws under leaves>\tyes;"_qs,
    u"<Min gap between leaves>\t5;"_qs,
    u"<Min gap between leaves under jaws>\t5;"_qs,
    u"<Collimator end>"_qs,
    u"<Number of X enegies>\t4;"_qs,
    u"<X_1 begin>"_qs, u"<Beam Code>\tX06;"_qs, u"<X_1 end>"_qs,
    u"<X_2 begin>"_qs, u"<Beam Code>\tX10;"_qs, u"<X_2 end>"_qs,
    u"<X_3 begin>"_qs, u"<Beam Code>\tX15;"_qs, u"<X_3 end>"_qs,
    u"<X_4 begin>"_qs, u"<Beam Code>\tX18;"_qs, u"<X_4 end>"_qs,
    u"<LU_2 end>"_qs,
    u"<LU_3 begin>"_qs,
    u"<LU Name>\tCalvaro;"_qs,
    u"<LU Type>\tCalvaro;"_qs,
    u"<Beam matched aliases>\t1_LU;"_qs,
    u"<Collimator begin>"_qs,
    u"<Number of leaf pairs>\t80;"_qs,
    u"<Backup jaws under leaves>\tno;"_qs,
    u"<Min gap between leaves>\t5;"_qs,
    u"<Min gap between leaves under jaws>\t20;"_qs,
    u"<Collimator end>"_qs,
    u"<Number of X enegies>\t1;"_qs,
    u"<X_1 begin>"_qs, u"<Beam Code>\tX07 FFF;"_qs, u"<X_1 end>"_qs,
    u"<LU_3 end>"_qs,
    u"<Linacs end>"_qs,
    u"<Default Patient>\tChecks#Acceptance#1234567890;"_qs,
};

// The golden image is a UTF-8 byte order mark followed by every line of kDefaultFile, each one
// ended by CRLF, the last line included. WriteConfigFile must produce exactly these bytes.
QByteArray GoldenDefaultFile() {
  QByteArray b("\xEF\xBB\xBF");
  for (const QString& l : kDefaultFile) b += l.toUtf8() + "\r\n";
  return b;
}

// First travel limits of one bank, leaf 0 first.
std::vector<int32_t> FirstLimits(const TMLC& mlc) {
  // Takes the X of each leaf's limit point, for leaves 0 to PocetL_p()-1.
  std::vector<int32_t> v;
  for (int32_t k = 0; k < mlc.PocetL_p(); ++k) v.push_back(mlc.GetLimityListku(k).X);
  return v;
}
// Builds a vector of pairs values, all set to inner, then writes outer[k] at both k and pairs-1-k,
// so the outer values sit mirrored at the two ends. For example, Mirrored({161, 167}, 6, 200)
// gives {161, 167, 200, 200, 167, 161}. outer must be no longer than pairs.
std::vector<int32_t> Mirrored(std::vector<int32_t> outer, int32_t pairs, int32_t inner) {
  std::vector<int32_t> v(size_t(pairs), inner);
  for (size_t k = 0; k < outer.size(); ++k) v[k] = v[size_t(pairs) - 1 - k] = outer[k];
  return v;
}

using ConfigurationFile = AppConfigFixture;

TEST_F(ConfigurationFile, DefaultConfigurationIsWrittenByteForByte) {
  config().CreateDefaultConfiguration();
  ASSERT_TRUE(config().WriteConfigFile());
  EXPECT_EQ(Bytes(config().FileName()), GoldenDefaultFile());
  EXPECT_FALSE(QFile::exists(config().FileName() + u".tmp"_qs));
  EXPECT_TRUE(LogLines().isEmpty());

  // The same bytes whatever the user's language: the unit fields written are alike in both.
  SetLanguage(u"Cz"_qs);
  ASSERT_TRUE(config().WriteConfigFile());
  EXPECT_EQ(Bytes(config().FileName()), GoldenDefaultFile());
}

TEST_F(ConfigurationFile, DefaultConfigurationInMemory) {
  config().ReadConfigFile();  // nothing there: fails and leaves the centimetre defaults
  config().CreateDefaultConfiguration();
  const auto& c = config();
  // After the failed read these members hold cm, 0.1 and 1 in memory, while the written file read
  // back gives mm, 1.0 and 0 for the same members.
  EXPECT_EQ(c.jD, u"cm"_qs);
  EXPECT_EQ(c.jGy, u"Gy"_qs);
  EXPECT_EQ(c.kf, 0.1);
  EXPECT_EQ(c.dm, 1);
  ASSERT_EQ(c.DCMSList.size(), 2u);
  EXPECT_EQ(c.DCMSList[0]->Sluzba, DCM_Server);
  EXPECT_EQ(c.DCMSList[0]->Add, kTestLocalIP);
  EXPECT_EQ(c.DCMSList[1]->Sluzba, DCM_Export);
  EXPECT_EQ(c.DCMSList[1]->Aplikace, 12);
  ASSERT_TRUE(c.KolekceOzr);
  ASSERT_EQ(c.KolekceOzr->Count(), 3);
  // The machines of a first start are those the written file reads back as: full units, the
  // largest field, the reader's Y-travel limit. Only FAD, which the file does not carry, is extra.
  const TXOzarovac& calvaro = *c.KolekceOzr->Ozarovac(2);
  EXPECT_EQ(calvaro.FAD, 1435);
  EXPECT_EQ(c.KolekceOzr->Ozarovac(0)->FAD, 1000);
  // Calvaro's first leaf has limits (110, -109), its leaf 79 is 7.175 wide and its Y field is 220,
  // the same values that the file-read test expects.
  EXPECT_EQ(calvaro.MLC->GetLimityListku(0), (TPoint{110, -109}));
  EXPECT_FLOAT_EQ(calvaro.MLC->GetSirkaListku(79), 7.175f);
  EXPECT_EQ(calvaro.MLC->MaxMLCField_Y, 220);
  EXPECT_EQ(calvaro.Svazek(0)->Energie, 7);
  EXPECT_EQ(calvaro.Svazek(0)->Zareni, X_FFF);
  EXPECT_EQ(calvaro.Svazek(0)->SAD, 1435);
  EXPECT_EQ(calvaro.Svazek(0)->MaxPole, (TPointR{574, 220}));
  const TXOzarovac& talvex = *c.KolekceOzr->Ozarovac(1);
  // Talvex has backup jaws ('yes' in the file) and each of its units carries one accessory;
  // Ostrel's first unit carries none.
  for (int32_t j = 0; j < talvex.PocetSvazku(); ++j) EXPECT_EQ(talvex.Svazek(j)->Kliny_Aplikatory.Count(), 1);
  EXPECT_EQ(c.KolekceOzr->Ozarovac(0)->Svazek(0)->Kliny_Aplikatory.Count(), 0);

  // The round trip reads the written defaults into a fresh configuration, then compares it with
  // the one in memory machine by machine, leaf by leaf and unit by unit.
  ASSERT_TRUE(config().WriteConfigFile());
  TQuolvaneConfiguration back(log(), kTestLocalIP);
  ASSERT_TRUE(back.ReadConfigFile());
  ASSERT_EQ(back.KolekceOzr->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TXOzarovac& a = *c.KolekceOzr->Ozarovac(i);
    const TXOzarovac& b = *back.KolekceOzr->Ozarovac(i);
    SCOPED_TRACE(a.Nazev.toStdString());
    EXPECT_EQ(a.Nazev, b.Nazev);
    EXPECT_EQ(a.SeznamOzr, b.SeznamOzr);
    const TMLC& ma = *a.MLC;
    const TMLC& mb = *b.MLC;
    EXPECT_EQ(ma.Axis, mb.Axis);
    EXPECT_EQ(ma.NumberOfLeafs, mb.NumberOfLeafs);
    EXPECT_EQ(ma.BackUpClona, mb.BackUpClona);
    EXPECT_EQ(ma.Interleaving, mb.Interleaving);
    EXPECT_EQ(ma.MinMezera, mb.MinMezera);
    EXPECT_EQ(ma.VzdPodClonou, mb.VzdPodClonou);
    EXPECT_EQ(ma.MaxMLCField_Y, mb.MaxMLCField_Y);
    ASSERT_EQ(ma.PocetL_p(), mb.PocetL_p());
    for (int32_t k = 0; k < ma.PocetL_p(); ++k) {
      EXPECT_EQ(ma.GetSirkaListku(k), mb.GetSirkaListku(k)) << k;
      EXPECT_EQ(ma.GetLimityListku(k), mb.GetLimityListku(k)) << k;
    }
    ASSERT_EQ(a.PocetSvazku(), b.PocetSvazku());
    for (int32_t j = 0; j < a.PocetSvazku(); ++j) {
      const TOzrJednotka& ua = *a.Svazek(j);
      const TOzrJednotka& ub = *b.Svazek(j);
      SCOPED_TRACE(ua.KodZareni.toStdString());
      EXPECT_EQ(ua.KodZareni, ub.KodZareni);
      EXPECT_EQ(ua.Energie, ub.Energie);
      EXPECT_EQ(ua.Zareni, ub.Zareni);
      EXPECT_EQ(ua.SSDr(), ub.SSDr());
      EXPECT_EQ(ua.SAD, ub.SAD);
      EXPECT_EQ(ua.MaxPole, ub.MaxPole);
      EXPECT_EQ(ua.Clona, ub.Clona);
      EXPECT_EQ(ua.Kliny_Aplikatory.Count(), ub.Kliny_Aplikatory.Count());
    }
  }
}

TEST_F(ConfigurationFile, DefaultFileReadsBackByTheReadersRules) {
  config().CreateDefaultConfiguration();
  ASSERT_TRUE(config().WriteConfigFile());
  TQuolvaneConfiguration back(log(), u"10.9.9.9"_qs);
  ASSERT_TRUE(back.ReadConfigFile());

  // These values come from the file, not from the in-memory defaults: mm, 1.0 and 0, where the
  // defaults held cm, 0.1 and 1.
  EXPECT_EQ(back.Jazyk, Eng);
  EXPECT_EQ(back.Pracoviste, QString());
  EXPECT_EQ(back.jD, u"mm"_qs);
  EXPECT_EQ(back.kf, 1.0);
  EXPECT_EQ(back.dm, 0);
  EXPECT_EQ(back.jGy, u"Gy"_qs);
  EXPECT_EQ(back.DefaultPac, u"Checks#Acceptance#1234567890"_qs);
  ASSERT_EQ(back.DCMSList.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const TDICOMKomunikace& a = *config().DCMSList[i];
    const TDICOMKomunikace& b = *back.DCMSList[i];
    EXPECT_EQ(b.ServiceName, a.ServiceName);
    EXPECT_EQ(b.AET, a.AET);
    EXPECT_EQ(b.Port, a.Port);
    EXPECT_EQ(b.Add, a.Add);
    EXPECT_EQ(b.Aplikace, a.Aplikace);
    EXPECT_EQ(b.Sluzba, a.Sluzba);
    EXPECT_TRUE(b.Filtruj);
  }

  // UnitWant and MachineWant hold the expected reading of each machine's section: collimator
  // values, leaf limits, distances, field and energy units.
  struct UnitWant { const char16_t* code; double energy; TZareni radiation; };
  struct MachineWant {
    const char16_t* name;
    QStringList aliases;
    TOsa axis;
    int32_t pairs;
    bool backup;
    int32_t underJaws;
    float width;
    std::vector<int32_t> firstLimits;
    int32_t secondLimit;
    double maxMLCFieldY;
    int32_t distance;
    TPointR maxPole;
    std::vector<UnitWant> units;
  };
  const QStringList four = {u"1_LU"_qs, u"2_LU"_qs, u"3_LU"_qs, u"4_LU"_qs};
  // Ostrel's 80 leaves use Mirrored(eight values, 80, 200): leaves 0-7 and 72-79 carry the eight
  // outer limits and leaves 8-71 all carry 200. Talvex does the same with four values over 40
  // leaves, and Calvaro has 110 for every leaf.
  const MachineWant want[] = {
      {u"Ostrel HD", four, OsaX, 80, false, 20, 5.0f, Mirrored({161, 167, 173, 178, 183, 185, 192, 197}, 80, 200), -125,
       400, 1000, {400, 400},
       {{u"X06", 6, X}, {u"X10", 10, X}, {u"X15", 15, X}, {u"X06 FFF", 6, X_FFF}, {u"X10 FFF", 10, X_FFF}}},
      {u"Talvex", four, OsaX, 40, true, 5, 10.0f, Mirrored({164, 175, 184, 195}, 40, 200), -125, 400, 1000, {400, 400},
       {{u"X06", 6, X}, {u"X10", 10, X}, {u"X15", 15, X}, {u"X18", 18, X}}},
      {u"Calvaro", {u"1_LU"_qs}, OsaY, 80, false, 20, 7.175f, std::vector<int32_t>(80, 110), -109, 220, 1435, {574, 220},
       {{u"X07 FFF", 7, X_FFF}}},
  };
  ASSERT_TRUE(back.KolekceOzr);
  ASSERT_EQ(back.KolekceOzr->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const MachineWant& w = want[i];
    const TXOzarovac& m = *back.KolekceOzr->Ozarovac(i);
    SCOPED_TRACE(QString::fromUtf16(w.name).toStdString());
    EXPECT_EQ(m.Nazev, QString::fromUtf16(w.name));
    // The manufacturer and system version come back the same for all three machines; the file
    // holds no line for either.
    EXPECT_EQ(m.Vyrobce, u"Ombrix"_qs);
    EXPECT_EQ(m.VerSyst, u"Korvyn"_qs);
    EXPECT_EQ(m.SeznamOzr, w.aliases);
    ASSERT_TRUE(m.MLC);
    const TMLC& mlc = *m.MLC;
    EXPECT_EQ(mlc.Axis, w.axis);
    EXPECT_EQ(mlc.NumberOfLeafs, w.pairs);
    EXPECT_EQ(mlc.BackUpClona, w.backup);
    EXPECT_EQ(mlc.MinMezera, 5);
    EXPECT_EQ(mlc.VzdPodClonou, w.underJaws);
    EXPECT_EQ(mlc.FMLCD, 371);
    EXPECT_TRUE(mlc.Dynamicky);
    EXPECT_TRUE(mlc.Interleaving);
    EXPECT_DOUBLE_EQ(mlc.MaxMLCField_Y, w.maxMLCFieldY);
    ASSERT_EQ(mlc.PocetL_p(), w.pairs);
    EXPECT_EQ(FirstLimits(mlc), w.firstLimits);
    // Within a machine, every leaf has the same width and the same second limit.
    for (int32_t k = 0; k < w.pairs; ++k) {
      EXPECT_FLOAT_EQ(mlc.GetSirkaListku(k), w.width) << "leaf " << k;
      EXPECT_EQ(mlc.GetLimityListku(k).Y, w.secondLimit) << "leaf " << k;
    }
    ASSERT_EQ(m.PocetSvazku(), int32_t(w.units.size()));
    for (int32_t j = 0; j < m.PocetSvazku(); ++j) {
      const TOzrJednotka& u = *m.Svazek(j);
      SCOPED_TRACE(j);
      // Each unit points back to its own machine through Owner.
      EXPECT_EQ(u.Owner, &m);
      EXPECT_EQ(u.KodZareni, QString::fromUtf16(w.units[size_t(j)].code));
      EXPECT_EQ(u.Energie, w.units[size_t(j)].energy);
      EXPECT_EQ(u.Zareni, w.units[size_t(j)].radiation);
      EXPECT_EQ(u.SSDr(), w.distance);
      EXPECT_EQ(u.SAD, w.distance);
      EXPECT_EQ(u.MaxPole, w.maxPole);
      EXPECT_EQ(u.Clona, asymetricka);
      // A machine with backup jaws gets exactly one wedge per unit, with the fixed values checked
      // below; a machine without them gets none.
      ASSERT_EQ(u.Kliny_Aplikatory.Count(), w.backup ? 1 : 0);
      if (w.backup) {
        const auto* wedge = u.Kliny_Aplikatory.ItemAs<TKlFiltr>(0);
        ASSERT_NE(wedge, nullptr);
        EXPECT_EQ(wedge->DruhKlinu, Zyrawedge);
        EXPECT_EQ(wedge->Kod, u"ZyraW"_qs);
        EXPECT_EQ(wedge->OrientaceZ, WLeft);
        EXPECT_EQ(wedge->PocetPozic, Dve);
        EXPECT_EQ(wedge->wa, 60);
        EXPECT_EQ(wedge->MaxPole, (TPointR{270, 300}));
      }
    }
  }
  // Each unit has a wedge object of its own.
  const TXOzarovac& talvex = *back.KolekceOzr->Ozarovac(1);
  // Units 0 and 1 hold different pointers, which shows the wedge is made per unit rather than
  // shared.
  EXPECT_NE(talvex.Svazek(0)->Kliny_Aplikatory.Item(0), talvex.Svazek(1)->Kliny_Aplikatory.Item(0));

  // Written again, the file read back is the file it came from.
  const QByteArray first = Bytes(back.FileName());
  // The first service's address is set back to kTestLocalIP before the rewrite, and the rewritten
  // file must then equal the bytes it was read from.
  back.DCMSList[0]->Add = kTestLocalIP;
  ASSERT_TRUE(back.WriteConfigFile());
  EXPECT_EQ(Bytes(back.FileName()), first);
}

TEST(ConfigurationFileLookup, KeyLinesAndValues) {
  struct Case {
    const char16_t* line;
    const char16_t* key;
    const char16_t* value;  // nullptr: not found
  } cases[] = {
      {u"<Department>\tOnko;", u"Department", u"Onko"},
      {u"<department>\tOnko;", u"DEPARTMENT", u"Onko"},           // keys ignore letter case
      {u" <Department>\tOnko;", u"Department", nullptr},          // indented by a blank
      {u"\t<Department>\tOnko;", u"Department", nullptr},         // indented by a tab
      {u"<Department>\tOnko; a comment", u"Department", u"Onko"}, // read up to the ';'
      {u"<Department>\tOnko", u"Department", u"Onko"},            // no ';': to the line's end
      {u"<Department>\t Radio\tOnko \t;", u"Department", u"Radio Onko"},
      {u"<Department>;", u"Department", u""},
      {u"<Department>", u"Department", u""},                      // a marker is found, without value
      {u"<Departments>\tOnko;", u"Department", nullptr},
      {u"xDepartment>\tOnko;", u"Department", u"Onko"},           // column 1 may hold any character
      {u"<Department\tOnko;", u"Department", nullptr},            // no '>': the whole line is the key
      {u"<>\t;", u"", nullptr},
      {u"<Odd\u00C9>\tx;", u"odd\u00E9", nullptr},                // only ASCII letters fold
      {u"<Min gap between leaves under jaws>\t20;", u"Min gap between leaves", nullptr},
  };
  // The cases show the rules: column 1 is skipped, the key ends at the first '>' and must match
  // whole, and a value runs to ';' or the line's end. Its ends are trimmed and an inner tab
  // becomes one blank, so '\t Radio\tOnko \t' gives 'Radio Onko'.
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.line).toStdString());
    // Each line is placed at index 1, after a line 'first', and searched from 0. A hit therefore
    // reports Index 1, and a miss reports Index -1 with an empty value.
    const TConfigValue v = FindConfigValue({u"first"_qs, QString::fromUtf16(c.line)}, QString::fromUtf16(c.key), 0);
    if (c.value) {
      EXPECT_EQ(v.Index, 1);
      EXPECT_EQ(v.Value, QString::fromUtf16(c.value));
    } else {
      EXPECT_EQ(v.Index, -1);
      EXPECT_TRUE(v.Value.isEmpty());
    }
  }
  // The search starts at the start line itself and the first match wins.
  const QStringList lines = {u"<A>\t1;"_qs, u"<B>\t2;"_qs, u"<A>\t3;"_qs};
  EXPECT_EQ(FindConfigValue(lines, u"A"_qs, 0).Value, u"1"_qs);
  // Searching from 1 skips the first <A> and finds the one at index 2.
  EXPECT_EQ(FindConfigValue(lines, u"A"_qs, 1).Index, 2);
  EXPECT_EQ(FindConfigValue(lines, u"A"_qs, 2).Value, u"3"_qs);
  EXPECT_EQ(FindConfigValue(lines, u"B"_qs, 2).Index, -1);
  // A start past the last line finds nothing.
  EXPECT_EQ(FindConfigValue(lines, u"A"_qs, 3).Index, -1);
}

TEST(ConfigurationFileLookup, FileLines) {
  // Empty input and a lone byte order mark both give no lines. A trailing line break adds no empty
  // last line, but an empty line between two others is kept.
  EXPECT_EQ(ConfigFileLines(QByteArray()), QStringList());
  EXPECT_EQ(ConfigFileLines("\xEF\xBB\xBF"), QStringList());
  EXPECT_EQ(ConfigFileLines("\xEF\xBB\xBF" "a\r\nb\r\n"), (QStringList{u"a"_qs, u"b"_qs}));
  // LF, CR and CRLF each end a line.
  EXPECT_EQ(ConfigFileLines("a\nb\rc"), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
  EXPECT_EQ(ConfigFileLines("a\r\n\r\nb"), (QStringList{u"a"_qs, QString(), u"b"_qs}));
  // The bytes are decoded as UTF-8, so C5 A0 becomes Š.
  EXPECT_EQ(ConfigFileLines("\xC5\xA0kola\r\n"), (QStringList{u"\u0160kola"_qs}));
}

}  // namespace
