#pragma once
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A growing column of doubles kept compactly and exactly: every value reads back with the
// very bits it was appended with.
//
// Readings are short decimal texts, so points are kept in blocks of 256 as integers scaled
// by a power of ten, each block with its own scale and base, in 0, 1, 2 or 4 bytes a value;
// a block where that would not give back every value bit for bit keeps plain doubles.
// Two ways of turning the integer back into a double are tried, because numbers reach the
// plot computed two ways: m / 10^s (a correctly rounded decimal, as a file reader or an
// integer tick count gives) and whole + fraction / 10^s (as the instrument's reply reader
// adds them up).
//
// Copies share the sealed blocks' storage, which never changes once written, so copying
// a column of millions of points costs a few small vectors.
class ExactColumn {
public:
    static constexpr int BlockShift = 8;
    static constexpr qsizetype BlockSize = qsizetype(1) << BlockShift;

    void append(double value);
    double at(qsizetype index) const;
    // Widens min and max by the numbers among values from..to-1 (NaNs are skipped).
    void widenMinMax(qsizetype from, qsizetype to, double* min, double* max) const;
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void clear();
    // Bytes this column holds (shared storage counted in full).
    size_t memoryBytes() const;
    // How many sealed blocks had to keep plain doubles (for tests and benchmarks).
    qsizetype plainBlocks() const;

private:
    enum class Form : quint8 { Quotient, Split, Plain };
    struct Block {
        const uchar* data = nullptr;
        qint64 base = 0;
        quint8 scale = 0;
        quint8 width = 0; // bytes per value: 0 (all equal), 1, 2, 4; 8 for Plain
        Form form = Form::Plain;
    };
    struct Chunk;

    void seal();
    uchar* reserve(size_t bytes);
    static double decode(qint64 m, int scale, Form form);
    static bool encodeBlock(const double* values, int count, Form form, Block* block, qint64* ints);

    std::vector<Block> m_blocks;
    std::vector<std::shared_ptr<Chunk>> m_chunks;
    size_t m_chunkUsed = 0; // bytes used of the last chunk
    std::array<double, BlockSize> m_open{}; // the block being filled
    int m_openCount = 0;
    qsizetype m_size = 0;
};
