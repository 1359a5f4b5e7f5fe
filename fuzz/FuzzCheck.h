#pragma once

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

// A broken safety rule is a crash to libFuzzer: it saves the input that broke it.
namespace fuzzing {

inline void require(bool rule, const char* what, const QByteArray& bytes = {})
{
    if (rule)
        return;
    std::fprintf(stderr, "safety rule broken: %s (%s)\n", what, bytes.toHex(' ').constData());
    std::abort();
}

// Reads the fuzzer's bytes front to back; past the end it gives zeros.
class ByteReader {
public:
    ByteReader(const quint8* data, size_t size) : data_(data), size_(size) {}

    bool atEnd() const { return pos_ >= size_; }
    quint8 byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    quint16 word() { return quint16(byte() << 8 | byte()); }
    QByteArray bytes(size_t count)
    {
        const size_t n = std::min(count, size_ - pos_);
        QByteArray out(reinterpret_cast<const char*>(data_ + pos_), qsizetype(n));
        pos_ += n;
        return out;
    }
    QByteArray rest() { return bytes(size_ - pos_); }

private:
    const quint8* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace fuzzing
