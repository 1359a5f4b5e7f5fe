#pragma once

#include "Registers.h"

#include <QString>
#include <QtGlobal>

#include <span>

// What each holding register means, as data: its name as the drive's
// documentation writes it, unit and scale, the values the program writes and
// how it is reached. The traffic decoder names registers from here; the
// factory values stay in Registers.h.
namespace drivelink::reg {

enum class Access { Read, Write, ReadWrite };

constexpr int kShortest = -1;  // 500 us in ms is "0.5", 6400 is "6.4"

struct RegisterInfo {
    quint16 first;
    quint16 count;        // registers covered: 200 for the step-response buffer
    const char* name;     // "PeakCurrent", "Idle time": the drive's own spelling
    const char* unit;     // "" for plain integers, flags and commands
    double scale;         // unit per register count: 1/1024 for amperes
    int decimals;         // shown after the point once scaled; kShortest: as few as it needs
    bool isSigned;        // the step-response samples are signed
    int minimum;          // the values the program writes (or accepts)
    int maximum;
    Access access;
    // What a window shows beside the register's box or as its control's
    // caption, as the window spells it ("Out Current (A)", " Ampitude 2"
    // with its leading space); empty where no caption names the register alone.
    const char* caption = "";
    bool packedInputSettings = false;  // register 255: shown as its three bits

    bool reads() const { return access != Access::Write; }
    bool writes() const { return access != Access::Read; }
    bool covers(quint16 reg) const { return reg >= first && reg < first + count; }
};

std::span<const RegisterInfo> registerMap();

// The entry a request with this function code means at reg, or null. A
// register of its own comes before a block that spans it (31 is PeakCurrent,
// though it lies in the step-response buffer), a smaller block before a
// larger one. Register 16 is the error
// records when read and the clear command when written; 22, 24 and 25 lie in
// the records when read and are test parameters when written.
const RegisterInfo* registerInfo(quint16 reg, quint8 function);

// The caption of a register of its own (see RegisterInfo::caption); empty
// for a register no caption names.
QString caption(quint16 reg);

// The one text of a register value, wherever a value is shown (the windows'
// comparison, the configuration file, the monitor, the report, the tool):
// 3072 in PeakCurrent is "3.00 A", 500 in Filter Time "0.5 ms", 5 in register
// 255 "CW/CCW, rising edge, direction high". Empty for a plain integer, flag
// or command: the number says it all.
QString valueText(const RegisterInfo& info, quint16 raw);
// The same for a register as a read names it; empty for an unknown register.
QString valueText(quint16 reg, quint16 raw);
// The number with its text beside it: "3072 (3.00 A)", "500 (0.5 ms)"; the
// text alone where it starts with the number ("2000 ms"), the number alone
// where there is no text ("16").
QString numberWithText(quint16 reg, quint16 raw, quint8 function = kReadHolding);

} // namespace drivelink::reg
