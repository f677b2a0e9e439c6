#pragma once
// Turning fuzz bytes into the texts the parsers see.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Mostly UTF-8 (what files and the network give after decoding); an input starting with
// 0xFF is read as raw UTF-16 instead, so that unpaired surrogates reach the parsers too.
inline QString text(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 0xFF) {
        const size_t units = (size - 1) / 2;
        QString s(qsizetype(units), Qt::Uninitialized);
        for (size_t i = 0; i < units; ++i)
            s[qsizetype(i)] = QChar(char16_t(data[1 + 2 * i] | (data[2 + 2 * i] << 8)));
        return s;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Several texts from one input, cut at NUL bytes (missing ones are empty).
inline QStringList texts(const uint8_t* data, size_t size, int count)
{
    QStringList out;
    size_t start = 0;
    for (size_t i = 0; i <= size && out.size() < count - 1; ++i) {
        if (i == size || data[i] == 0) {
            out.append(text(data + start, i - start));
            start = i + 1;
        }
    }
    if (out.size() < count)
        out.append(start < size ? text(data + start, size - start) : QString());
    while (out.size() < count)
        out.append(QString());
    return out;
}

}  // namespace fuzz

// A failed property check: a crash libFuzzer records, with what broke.
#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);     \
            abort();                                                                         \
        }                                                                                    \
    } while (0)
