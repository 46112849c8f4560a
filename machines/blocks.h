#pragma once
// The shielding blocks of one treatment beam: block and aperture outlines with the material's
// transmission, the tray distance, a description and a code. Outlines lie in the plane 1000 mm
// from the source; a point at source distance SSDr is scaled by 1000 / SSDr before it is tested
// against them.

#include "core/accessories.h"
#include "core/persistent.h"
#include "core/types.h"

#include <QString>

#include <memory>

class TXCanvas;

class TBlocks : public TVemraObject {
 public:
  QString Popis;          // description; exported as the block name
  int32_t SBD = 0;        // source to tray, mm
  int32_t FFD = 1000;     // stored and copied only
  double Zeslabeni = 0;   // transmission of the block material, a fraction
  TRectR Zaramovani{-300, 300, 300, -300};  // frame around the blocks, mm
  QString KodBloku;

  TBlocks() = default;
  // Loading and saving pass stream errors to the caller.
  static std::unique_ptr<TBlocks> Load(TStreamReader& F);
  void Save(TStreamWriter& F) const override;
  std::unique_ptr<TBlocks> Copy() const;

  // The blocks, owned by the set.
  TVemraList& KolBloku_p() { return KolBloku; }
  const TVemraList& KolBloku_p() const { return KolBloku; }

  int32_t PocetBloku() const { return KolBloku.Count(); }
  // Block i, or nothing when i is out of range.
  TBlok* GetBlok(int32_t i) const;
  // Replaces block i (freeing the old one); an index at or past the end, or an empty list,
  // appends. A negative index on a non-empty list throws EVemraError and frees Blk.
  void SetBlok(int32_t i, std::unique_ptr<TBlok> Blk);
  void AddBlok(std::unique_ptr<TBlok> NewBlk);
  // Removes and frees block i; nothing for an index out of range.
  void DelBlok(int32_t i);

  // Accessors of block i: out of range they give false, -1 or (4294967295, 4294967295), and
  // setters change nothing.
  bool GetNegativ(int32_t i) const;
  void SetNegativ(int32_t i, bool Neg);
  double GetVahovyFaktor(int32_t i) const;
  void SetVahovyFaktor(int32_t i, double VF);
  TPointR GetPrvekHranice(int32_t i, int32_t j) const;
  void SetPrvekHranice(int32_t i, int32_t j, const TPointR& P);

  // Recomputes the frame around all outlines (grown by 10 mm when the first block is an
  // aperture); nothing changes without blocks.
  void SetZaramovani();

  // P (at source distance SSDr) lies inside a block outline. The first containing block decides;
  // with Lem above 0, P must also lie farther than Lem from every vertex of that outline.
  bool BodPodBlokem(const TPointR& P, double SSDr, int32_t Lem) const;
  // Transmission at P: 1 outside every block, else Zeslabeni weighted by the block's
  // VahovyFaktor (VahovyFaktor 0 gives 1).
  double TransmiseBloku(const TPointR& P, double SSDr) const;

  // Maps the frame, with 15 % room on each side, onto the pixel rectangle of the canvas.
  void MeritkoBloku(const TRect& Rect, TXCanvas& Canvas) const;
  // Draws the blocks in the beam's-eye view, turned by the collimator angle UhCol (radians) and
  // scaled by F_bloku, with the block pen of device Zarizeni. On the printer (2) blocks are
  // hatched (an aperture hatches the field rectangle around it); elsewhere they are outlines and
  // block `ind` is left out. Without ZobrazeniPole a yellow cross marks the axis. UhG and F_pole
  // are not used. A failure writes one error line and stops drawing.
  void ZobrazeniBEV(TXCanvas& Canvas, bool ZobrazeniPole, double UhCol, double UhG, double F_bloku, double F_pole,
                    const TPeticeBoduReal& FieldRect, int32_t ind, int32_t Zarizeni) const;
  // Draws the blocks unturned and filled on the display, block IndBlk outlined in yellow; an
  // aperture is hatched inside a frame 20 mm around it.
  void ZobrazeniBEV(TXCanvas& Canvas, double F_bloku, int32_t IndBlk) const;

 private:
  // The first block whose outline holds P scaled to the outline plane, or nothing.
  const TBlok* ContainingBlock(const TPointR& P, double SSDr) const;
  TVemraList KolBloku;
};
