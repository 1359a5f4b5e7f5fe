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

struct RegisterInfo {
    quint16 first;
    quint16 count;        // registers covered: 200 for the step-response buffer
    const char* name;     // "PeakCurrent", "Idle time": the drive's own spelling
    const char* unit;     // "" for plain integers, flags and commands
    double scale;         // unit per register count: 1/1024 for amperes
    int decimals;         // shown after the point once scaled
    bool isSigned;        // the step-response samples are signed
    int minimum;          // the values the program writes (or accepts)
    int maximum;
    Access access;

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

// A register value in its unit: 3072 in PeakCurrent is "3.00 A", 2000 in
// Idle time "2000 ms"; a plain integer is the number alone.
QString valueInUnit(const RegisterInfo& info, quint16 raw);

} // namespace drivelink::reg
