// The display of a burning grid: every square of four neighbouring elements is a cell that is measured
// from its corners each frame (how strongly they burn, whether they die down), given a class (off, dying
// down, growing, fully burning, core), made to flicker while its fire does not grow, and merged with its
// neighbours into one core where a block burns strongly. A change detector keeps the full work for frames
// in which the brush's counters moved and alternates cheaper passes between them.
//
// The display reads the brush's elements: the grid handler runs it at the exchange, under the fire lock,
// while no fire step runs. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"

class CFireBrushState;
struct CFireElement;

// Cell classes.
enum : int32_t {
    kFireCellNoCap = -3,
    kFireCellOff = -2,
    kFireCellDying = -1,
    kFireCellGrowing = 0,
    kFireCellBurning = 1,
    kFireCellCore = 2,
};

struct CFireGridCell {
    int32_t classCap = kFireCellNoCap;
    int32_t cellClass = kFireCellOff;
    float sizeFactor = 1.0f;
    float intensityCap = 1.0f;
    float intensity = 0.0f;
    float previousIntensity = 0.0f;
    float decreaseAverage = 0.0f;
    float phase = 0.0f;
    float top = 0.0f;
    // (v, top * v, v, 0): the flame's strength and height this frame.
    Vec4 flame = {1.0f, 0.0f, 1.0f, 0.0f};
    Vec4 localBox[2] = {};
    Vec4 centre = {};
    // The corner elements: four, more while the cell is a core.
    std::vector<const CFireElement*> corners;
    const CFireElement* savedCorners[4] = {};
    Vec4 savedBox[2] = {};
};

// What the change detector compares from frame to frame.
struct CFireChangeDetector {
    int32_t counts[5] = {-1, -1, -1, -1, -1};  // heating, cooling, burning, intact, burnt out
    float powerSum = -1.0f;
    float fuel = -1.0f;
    uint8_t idle = 1;
    uint8_t mode = 0;
    uint32_t frames = 0;
    uint32_t frameLimit = 0;
};

class CFireGridDisplay {
  public:
    // Update modes.
    enum : uint8_t { kIdle = 0, kFull = 1, kChanged = 2, kFlicker = 3, kSteps = 4, kPaused = 5 };

    // The cell grid (rows - 1) x (row length - 1) of the grid's elements; an empty grid when either is 0.
    void Allocate(int32_t cellRows, int32_t cellColumns);
    // Every cell on its own four corner elements of the brush (row after row, rowLength a row), its box,
    // top and flicker phase; fireHeight raises the flames' top above the cell's lowest corner.
    void BuildCells(const CFireBrushState& brush, int32_t rowLength, float fireHeight);
    // The detector as constructed, every cell back on its own corners.
    void Reset();
    // Borders never burn fully nor become cores.
    void ResetBorderCells();

    void ComputeIntensity(CFireGridCell& cell) const;
    // Classes from the corners, the flicker and the maximum intensity.
    void UpdateCells(float clock);
    // The cell update, then the cores (when allowed).
    void UpdateCellsAndCores(float clock);
    void DetectChange(const CFireBrushState& brush, bool paused);
    // One frame: the change detection, then the work its mode asks for.
    void Update(const CFireBrushState& brush, bool paused, float clock);

    // The cells of each class: off, dying, growing, burning, core.
    void CountClasses(int32_t out[5]) const;

    int32_t Rows() const { return rows_; }
    int32_t Columns() const { return columns_; }
    CFireGridCell& Cell(int32_t i, int32_t j) { return cells_[size_t(i) * size_t(columns_) + size_t(j)]; }
    const CFireGridCell& Cell(int32_t i, int32_t j) const {
        return cells_[size_t(i) * size_t(columns_) + size_t(j)];
    }
    const CFireChangeDetector& Detector() const { return detector_; }
    uint8_t Mode() const { return detector_.mode; }
    bool Idle() const { return detector_.idle != 0; }
    float MaxIntensity() const { return maxIntensity_; }

    uint8_t allowCoreGenerator = 1;

  private:
    void Flicker(CFireGridCell& cell, float clock) const;
    void RestoreCell(CFireGridCell& cell) const;
    float BlockAverage(int32_t x, int32_t y) const;
    void MarkCore(int32_t i, int32_t j);

    std::vector<CFireGridCell> cells_;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    CFireChangeDetector detector_;
    float maxIntensity_ = 0.0f;
};
