/*
 * Turns raw RTU frames and reply verdicts into the text shown by the traffic monitor and log.
 * parseRequest splits an 8-byte request into its fields, and describeRequest and describeReply
 * build on it, naming registers through the register map and falling back to bare numbers where
 * the map has no entry. describeReply chooses, in order, among bytes that answer nothing, a
 * drive's exception code, a bare verdict, a write echo and decoded read values. Nothing here keeps
 * state; each call works only from its arguments.
 */
#include "TrafficDecoder.h"

#include "FailureCause.h"
#include "Frames.h"
#include "drive/RegisterMap.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace drivelink::traffic {

namespace {

// Falls back to the bare number when the map has no entry for this register under this function,
// so an unknown register still reads as "register 200".
QString registerName(quint16 reg, quint8 function)
{
    const reg::RegisterInfo* info = reg::registerInfo(reg, function);
    return info ? QStringLiteral("%1 (%2)").arg(QLatin1String(info->name)).arg(reg)
                : QStringLiteral("register %1").arg(reg);
}

QString stepResponseSummary(const QList<quint16>& samples)
{
    const reg::RegisterInfo& info = *reg::registerInfo(reg::StepResponseBuffer, reg::kReadHolding);
    // The peak is the sample furthest from zero, sign kept.
    const auto peak = std::max_element(samples.begin(), samples.end(), [](quint16 a, quint16 b) {
        // Samples are read as signed 16-bit, so 0xFFF6 counts as -10 and a sample of -500 beats
        // one of +300; of equal magnitudes, max_element keeps the first found.
        return std::abs(int(qint16(a))) < std::abs(int(qint16(b)));
    });
    // goodReadText calls this only for a reply of kStepSampleCount registers from the step buffer,
    // so first() and last() are taken from a list of known length.
    return QStringLiteral("%1 samples: first %2, peak %3, last %4")
        .arg(samples.size())
        .arg(reg::valueText(info, samples.first()), reg::valueText(info, *peak),
             reg::valueText(info, samples.last()));
}

QString errorRecordsText(const QList<quint16>& records)
{
    QStringList words;
    for (quint16 record : records)
        words << QStringLiteral("%1").arg(record, 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("error records: %1").arg(words.join(QLatin1Char(' ')));
}

QString goodReadText(const Request& request, const QList<quint16>& registers)
{
    // Both the count and the start register must match; a shorter read of the step buffer or the
    // error records falls through to the register-by-register listing.
    if (registers.size() == reg::kStepSampleCount && request.reg == reg::StepResponseBuffer)
        return stepResponseSummary(registers);
    if (registers.size() == reg::kErrorRecordCount && request.reg == reg::ErrorRecords)
        return errorRecordsText(registers);
    QStringList values;
    for (int i = 0; i < registers.size(); ++i) {
        // Each value is named after its own register, counted on from the request's start: a read
        // of 3 from register 31 lists 31, 32 and 33.
        const quint16 reg = quint16(request.reg + i);
        values << QStringLiteral("%1 = %2").arg(registerName(reg, request.function),
                                                reg::numberWithText(reg, registers.at(i), request.function));
    }
    return values.join(QStringLiteral(", "));
}

} // namespace

QString hexBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

std::optional<Request> parseRequest(const QByteArray& frame)
{
    if (frame.size() != 8)
        return std::nullopt;
    // Big-endian words: bytes 00 1F give 31, bytes 0C 00 give 3072.
    const auto word = [&frame](int at) { return quint16(quint8(frame.at(at)) << 8 | quint8(frame.at(at + 1))); };
    // Address, function, register and value in frame order; the last two bytes, the CRC, are not
    // looked at, so any 8-byte frame parses.
    return Request{quint8(frame.at(0)), quint8(frame.at(1)), word(2), word(4)};
}

QString describeRequest(const QByteArray& frame)
{
    const auto request = parseRequest(frame);
    if (!request)
        return QStringLiteral("%1 bytes, not a request").arg(frame.size());
    const QString name = registerName(request->reg, request->function);
    // For a read the value field is the register count, for a write the value written.
    switch (request->function) {
    case reg::kReadHolding:
        return QStringLiteral("read %1, count %2").arg(name).arg(request->value);
    case reg::kWriteSingle:
        return QStringLiteral("write %1 = %2")
            .arg(name, reg::numberWithText(request->reg, request->value, request->function));
    default:
        // Any other function shows its number, the register name and the raw value field.
        return QStringLiteral("function %1, %2, %3").arg(request->function).arg(name).arg(request->value);
    }
}

QString unansweredBytesText(const Request& request, const QByteArray& bytes)
{
    constexpr quint8 kExceptionFlag = 0x80;
    if (bytes.isEmpty())
        return QStringLiteral("nothing");
    // Refusal-shaped means refusal length with the exception bit set in the function byte; the
    // kind word chosen here is used only by the wrong-slave text.
    const bool refusalShaped = bytes.size() == kRefusalLength && (quint8(bytes.at(1)) & kExceptionFlag);
    const QString kind = refusalShaped ? QStringLiteral("refusal") : QStringLiteral("reply");
    // The CRC is judged before the address, so a corrupt refusal from another slave is named by
    // its bad CRC.
    if (refusalShaped && !frames::crcMatches(bytes, 3))
        return QStringLiteral("a refusal with a bad CRC");
    // Any reply at least refusal-length whose first byte is not the asked address, whatever its
    // shape.
    if (bytes.size() >= kRefusalLength && quint8(bytes.at(0)) != request.address)
        return QStringLiteral("a %1 from slave %2").arg(kind).arg(quint8(bytes.at(0)));
    // A refusal from the right slave for another function: with function 3 asked and 86 hex
    // received, "a refusal of function 6".
    if (refusalShaped && quint8(bytes.at(1)) != (request.function | kExceptionFlag))
        return QStringLiteral("a refusal of function %1").arg(quint8(bytes.at(1)) & ~kExceptionFlag);
    // A refusal from the right slave for the right function with a good CRC also ends here.
    return QStringLiteral("%1 bytes, not a whole reply").arg(bytes.size());
}

QString discardedBytesText(const QByteArray& bytes)
{
    return QStringLiteral("discarded %1 bytes that answer no request now asked").arg(bytes.size());
}

QString describeReply(const Request& request, const QByteArray& reply, ReplyVerdict verdict)
{
    // Bytes left from a silent or overlong attempt are named; with none, the bare verdict text
    // below serves.
    if ((verdict == ReplyVerdict::Silent || verdict == ReplyVerdict::TooLong) && !reply.isEmpty())
        return QStringLiteral("%1: %2").arg(verdictText(verdict), unansweredBytesText(request, reply));
    if (verdict == ReplyVerdict::DriveRefused) {
        // If no code can be taken from the reply, the plain "refused" follows.
        if (const auto code = refusalCode(request, reply))
            return QStringLiteral("exception %1, %2").arg(*code).arg(exceptionName(*code));
    }
    // A late reply is decoded as fully as a good one, though isFailure still counts it as a
    // failure.
    if (verdict != ReplyVerdict::Good && verdict != ReplyVerdict::Late)
        return verdictText(verdict);
    // A write's echo is shown from the request's register and value, not read back from the reply
    // bytes.
    if (request.function == reg::kWriteSingle)
        return QStringLiteral("echo %1 = %2")
            .arg(registerName(request.reg, request.function),
                 reg::numberWithText(request.reg, request.value, request.function));
    // The reply is checked again here only to get its register values.
    return goodReadText(request, checkReply(request, reply).registers);
}

QString verdictText(ReplyVerdict verdict)
{
    switch (verdict) {
    case ReplyVerdict::Good: return QStringLiteral("good");
    case ReplyVerdict::Late: return QStringLiteral("late");
    case ReplyVerdict::BadCrc: return QStringLiteral("bad CRC");
    case ReplyVerdict::WrongAddress: return QStringLiteral("wrong address");
    case ReplyVerdict::WrongFunction: return QStringLiteral("wrong function");
    case ReplyVerdict::WrongByteCount: return QStringLiteral("wrong byte count");
    case ReplyVerdict::WrongEcho: return QStringLiteral("wrong echo");
    case ReplyVerdict::Short: return QStringLiteral("short");
    case ReplyVerdict::Silent: return QStringLiteral("none within the wait");
    case ReplyVerdict::TooLong: return QStringLiteral("too long");
    case ReplyVerdict::Refused: return QStringLiteral("refused, nothing sent");
    case ReplyVerdict::LineLost: return QStringLiteral("line lost");
    case ReplyVerdict::DriveRefused: return QStringLiteral("refused");
    case ReplyVerdict::Disagreed: return QStringLiteral("reads disagreed");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

bool isFailure(ReplyVerdict verdict)
{
    return verdict != ReplyVerdict::Good;
}

} // namespace drivelink::traffic
