// Framing, CRC and register decoding: a request's four fields and a reply's
// bytes from the fuzzer, through the program's pure reply check, checked
// against the simulated drive's own framing.
//
// Input: address, function, register (2 bytes), count or value (2 bytes),
// then the reply bytes.

#include "FuzzCheck.h"
#include "link/Crc16Modbus.h"
#include "link/Frames.h"
#include "link/ReplyCheck.h"
#include "sim/RtuFrame.h"
#include "sim/SimulatedDrive.h"

#include <cmath>
#include <cstring>

namespace {

using drivelink::ReplyVerdict;
using fuzzing::require;

constexpr quint8 kReadHolding = 3;
constexpr quint8 kWriteSingle = 6;

quint16 wordAt(const QByteArray& frame, int index)
{
    return quint16(quint8(frame.at(index)) << 8 | quint8(frame.at(index + 1)));
}

// What a good verdict promises about the bytes it was given.
void checkAccepted(const drivelink::Request& request, const QByteArray& reply, const drivelink::ReplyCheck& check)
{
    require(request.function == kReadHolding || request.function == kWriteSingle,
            "only reads and writes are ever accepted", reply);
    const bool isRead = request.function == kReadHolding;
    const int length = isRead ? 2 * request.value + 5 : 8;
    require(reply.size() >= length, "an accepted reply is whole", reply);
    const QByteArray frame = reply.first(length);
    require(sim::rtu::crcIsRight(frame), "an accepted reply has a valid CRC", reply);
    require(quint8(frame.at(0)) == request.address, "an accepted reply comes from the address asked", reply);
    require(quint8(frame.at(1)) == request.function, "an accepted reply has the request's function", reply);
    if (!isRead) {
        const QByteArray sent = drivelink::frames::buildRequest(request.address, request.function, request.reg,
                                                                request.value);
        require(frame == sent, "a write's reply is the exact echo", reply);
        require(check.registers.isEmpty(), "a write decodes no registers", reply);
        return;
    }
    require(quint8(frame.at(2)) == quint8(2 * request.value), "an accepted read has its byte count", reply);
    require(check.registers.size() == request.value, "an accepted read has every register asked for", reply);
    for (int i = 0; i < check.registers.size(); ++i)
        require(check.registers.at(i) == wordAt(frame, 3 + 2 * i), "a register is the frame's word", reply);
}

void fuzzReplyCheck(const drivelink::Request& request, const QByteArray& reply)
{
    const drivelink::ReplyCheck check = drivelink::checkReply(request, reply);
    require(check.registers.size() <= std::max<int>(0, (reply.size() - 3) / 2),
            "decoding stays inside the frame", reply);
    if (request.function != kReadHolding)
        require(check.registers.isEmpty(), "only a read decodes registers", reply);
    if (check.verdict == ReplyVerdict::Good)
        checkAccepted(request, reply, check);
    else
        require(check.faults > 0, "a failed check counts a fault", reply);
}

// The program's CRC and the drive's, written apart, agree on every input.
void fuzzCrc(const QByteArray& bytes)
{
    const drivelink::Crc16 ours = drivelink::crc16Modbus(bytes);
    const quint16 theirs = sim::rtu::crc16(bytes);
    require(ours.low == (theirs & 0xFF) && ours.high == (theirs >> 8), "both CRCs agree", bytes);
    // Every short payload and the whole frame: enough for the edges without
    // making long inputs quadratic. The drive knows no frame without a payload.
    const auto agrees = [&bytes](int payload) {
        return drivelink::frames::crcMatches(bytes, payload)
               == (payload + 2 <= bytes.size() && sim::rtu::crcIsRight(bytes.first(payload + 2)));
    };
    for (int payload = 1; payload <= std::min<int>(bytes.size(), 16); ++payload)
        require(agrees(payload), "crcMatches agrees with the drive", bytes);
    require(agrees(std::max<int>(1, bytes.size() - 2)), "crcMatches agrees with the drive", bytes);
}

// Any double: the 16-bit form is the nearest integer, or there is none.
void fuzzRounding(const QByteArray& bytes)
{
    if (bytes.size() < int(sizeof(double)))
        return;
    double value = 0;
    std::memcpy(&value, bytes.constData(), sizeof value);
    const auto rounded = drivelink::frames::toRegisterValue(value);
    if (!std::isfinite(value) || value < -0.5 || value > 65535.5) {
        require(!rounded, "no 16-bit form outside -0.5..65535.5", bytes.first(sizeof value));
        return;
    }
    if (value > -0.5 && value < 65535.5)
        require(rounded.has_value(), "a value inside -0.5..65535.5 has a 16-bit form", bytes.first(sizeof value));
    if (rounded)
        require(std::fabs(*rounded - value) <= 0.5, "rounding moves by half a unit at most", bytes.first(sizeof value));
}

// The simulated drive answers any eight bytes without harm, and what it
// sends has a valid CRC (no fault is switched on here).
void fuzzDrive(const QByteArray& request)
{
    // A fresh drive each time: one kept across runs would grow its logs,
    // which libFuzzer's leak check takes for a leak on every run.
    sim::SimulatedDrive drive;
    const QByteArray answer = drive.respond(request.first(std::min<qsizetype>(8, request.size())), 0);
    require(answer.isEmpty() || sim::rtu::crcIsRight(answer), "the drive's answer has a valid CRC", request);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const quint8* data, size_t size)
{
    fuzzing::ByteReader input(data, size);
    drivelink::Request request;
    request.address = input.byte();
    request.function = input.byte();
    request.reg = input.word();
    request.value = input.word();
    const QByteArray reply = input.rest();

    const QByteArray sent = drivelink::frames::buildRequest(request.address, request.function, request.reg,
                                                            request.value);
    require(sent.size() == 8 && sim::rtu::crcIsRight(sent), "a request is 8 bytes with a valid CRC", sent);

    fuzzReplyCheck(request, reply);
    fuzzCrc(reply);
    fuzzRounding(reply);
    fuzzDrive(reply);
    return 0;
}
