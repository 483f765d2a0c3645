// Ids of the options screen's texts in the language files.
#pragma once

#include <cstdint>

namespace options_text {

constexpr uint64_t Id(uint32_t n) {
    return 0x4F50544E00000000ull | n;  // "OPTN"
}
// A control line's caption: line from 0.
constexpr uint64_t Caption(int32_t line) {
    return 0x4354524C00000000ull | uint32_t(line + 1);  // "CTRL"
}
// The own name of a language: id 0 to 13.
constexpr uint64_t LanguageName(int32_t language) {
    return Id(100 + uint32_t(language));
}

enum : uint64_t {
    kResetTitle = Id(1),
    kResetText = Id(2),
    kOkTitle = Id(3),
    kOkText = Id(4),
    kCancelTitle = Id(5),
    kCancelText = Id(6),
    kMusicOn = Id(7),
    kMusicOff = Id(8),
    kRate32000 = Id(9),
    kRate44100 = Id(10),
    kRate48000 = Id(11),
    kPresetLow = Id(12),       // then medium, high, custom
    kEffectsLow = Id(16),      // then medium, high
    kTexturesLowest = Id(19),  // then low, medium, high
    kOption7Off = Id(23),      // then on
    kCalibrationTitle = Id(25),
    kCalibrationText = Id(26),
    kPressKeyText = Id(27),
    kIdleText = Id(28),
    kTooManyText = Id(29),
    kReleaseText = Id(30),
    kNotBound = Id(31),
    kConflictFormat = Id(32),
    kForbiddenText = Id(33),
    kMissingTitle = Id(34),
    kMissingText = Id(35),
    kX360Title = Id(36),
    kX360Text = Id(37),
    kX360BindTitle = Id(38),
    kPadGenTitle = Id(39),
    kPgenBindTitle = Id(40),
    kPadSharedText = Id(41),
    kPadName = Id(42),
    kTabTitle1 = Id(43),  // then tabs 2 to 4
    kSwitchOff = Id(47),
    kSwitchOn = Id(48),
    kLastText = 48,
};

// A pad button's own name: index in the pad icon table.
constexpr uint64_t PadButton(int32_t index) {
    return Id(200 + uint32_t(index));
}

}  // namespace options_text
