/*
 * Stores a column of doubles compactly and returns each value bit for bit. Values collect in an
 * open block of BlockSize entries; when it fills, seal finds the smallest decimal scale at which
 * every value survives the trip to an integer and back, and stores offsets from the block's
 * smallest integer in 0, 1, 2 or 4 bytes. A block that cannot be encoded that way keeps raw 8-byte
 * doubles. The encoded bytes live in 256 KiB chunks held by shared pointers, so a copied column
 * can read the same chunks.
 */
#include "panel/ExactColumn.h"

#include <cmath>
#include <cstring>

namespace {

// Scales 0 to 12 are tried, meaning up to twelve decimal digits after the point.
constexpr int MaxScale = 12;
// Scaled integers stay well inside a double's exact range.
constexpr double MaxScaled = 4503599627370496.0; // 2^52
constexpr size_t ChunkBytes = 256 * 1024;

constexpr std::array<double, MaxScale + 1> Powers = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
constexpr std::array<qint64, MaxScale + 1> IntPowers = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
    100000000, 1000000000, 10000000000, 100000000000, 1000000000000};

// Comparing bit patterns tells -0.0 from 0.0. A -0.0 decodes back as +0.0 at every scale, so it
// always ends up in a plain block.
quint64 bitsOf(double v)
{
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

} // namespace

struct ExactColumn::Chunk {
    std::unique_ptr<uchar[]> bytes{new uchar[ChunkBytes]};
};

// Quotient turns m=1234 at scale 2 into 1234/100. Split turns it into 12 + 34/100. The two can
// round differently, so encodeBlock tries each form.
double ExactColumn::decode(qint64 m, int scale, Form form)
{
    if (form == Form::Quotient)
        return double(m) / Powers[scale];
    // As the reply reader builds a number: the whole part, plus the fraction's digits over
    // their power of ten.
    const bool negative = m < 0;
    // Negating in unsigned arithmetic keeps the most negative qint64 from overflowing.
    const quint64 a = negative ? quint64(0) - quint64(m) : quint64(m);
    double v;
    if (a <= 0xffffffffu && scale <= 9) { // the usual reading; a 32-bit division is cheaper
        const auto a32 = quint32(a), p32 = quint32(IntPowers[scale]);
        v = double(a32 / p32) + double(a32 % p32) / Powers[scale];
    } else {
        v = double(a / quint64(IntPowers[scale])) + double(a % quint64(IntPowers[scale])) / Powers[scale];
    }
    return negative ? -v : v;
}

// Returns false when some value is not exact at any scale up to 12, or when the block's integers
// span more than 32 bits.
bool ExactColumn::encodeBlock(const double* values, int count, Form form, Block* block, qint64* ints)
{
    // Once a value is exact at a scale it is exact at every larger one (the integer and the
    // power grow by the same factor, the rational stays), so the block's scale is the
    // largest that any value needs.
    int scale = 0;
    // For example, with 1.5 then 2.25, scale reaches 1 for 1.5 (15). At scale 1, 2.25 gives 22.5,
    // which rounds to 23 and decodes to 2.3, so scale moves to 2 (225).
    for (int i = 0; i < count; ++i) {
        const double v = values[i];
        for (;; ++scale) {
            if (scale > MaxScale)
                return false;
            const double x = v * Powers[scale];
            if (!(std::fabs(x) < MaxScaled))
                return false; // also NaN and infinities
            if (bitsOf(decode(std::llround(x), scale, form)) == bitsOf(v))
                break;
        }
    }
    qint64 low = 0, high = 0;
    // Every value is encoded again at the final scale, so the 1.5 above becomes 150, not 15. The
    // round trip is checked once more.
    for (int i = 0; i < count; ++i) {
        const qint64 m = std::llround(values[i] * Powers[scale]);
        if (bitsOf(decode(m, scale, form)) != bitsOf(values[i]))
            return false;
        ints[i] = m;
        low = i == 0 ? m : std::min(low, m);
        high = i == 0 ? m : std::max(high, m);
    }
    // Unsigned subtraction cannot overflow. In the example the range is 225 - 150 = 75, giving
    // width 1.
    const quint64 range = quint64(high) - quint64(low);
    block->base = low;
    block->scale = quint8(scale);
    block->form = form;
    block->width = range == 0 ? 0 : range <= 0xff ? 1 : range <= 0xffff ? 2 : range <= 0xffffffffu ? 4 : 8;
    // A width of 8 counts as failure, so seal tries the other form or falls back to plain.
    return block->width != 8;
}

uchar* ExactColumn::reserve(size_t bytes)
{
    // A chunk shared with a copy is never written again: the copy may still read past
    // what this column has used of it.
    if (m_chunks.empty() || m_chunks.back().use_count() > 1 || m_chunkUsed + bytes > ChunkBytes) {
        m_chunks.push_back(std::make_shared<Chunk>());
        m_chunkUsed = 0;
    }
    uchar* p = m_chunks.back()->bytes.get() + m_chunkUsed;
    m_chunkUsed += bytes;
    return p;
}

void ExactColumn::seal()
{
    Block block;
    std::array<qint64, BlockSize> ints;
    const int n = m_openCount;
    if (!encodeBlock(m_open.data(), n, Form::Quotient, &block, ints.data())
        && !encodeBlock(m_open.data(), n, Form::Split, &block, ints.data())) {
        block = Block{};
        block.form = Form::Plain;
        block.width = 8;
    }
    // A width-0 block stores no bytes, because every entry equals base.
    if (block.width > 0) {
        uchar* p = reserve(size_t(block.width) * size_t(n));
        block.data = p;
        for (int i = 0; i < n; ++i) {
            const quint64 offset = quint64(ints[i]) - quint64(block.base);
            switch (block.width) {
            case 1: p[i] = uchar(offset); break;
            case 2: { const quint16 v = quint16(offset); std::memcpy(p + 2 * i, &v, 2); break; }
            case 4: { const quint32 v = quint32(offset); std::memcpy(p + 4 * i, &v, 4); break; }
            // Plain blocks copy the original doubles unchanged.
            default: std::memcpy(p + 8 * i, &m_open[i], 8); break;
            }
        }
    }
    m_blocks.push_back(block);
    m_openCount = 0;
}

// m_size counts sealed and open values alike.
void ExactColumn::append(double value)
{
    m_open[m_openCount++] = value;
    ++m_size;
    if (m_openCount == BlockSize)
        seal();
}

double ExactColumn::at(qsizetype index) const
{
    // The block number comes from the high bits of index and the position from the low bits. Any
    // block number past m_blocks refers to the open block.
    const auto b = size_t(index >> BlockShift);
    const int j = int(index & (BlockSize - 1));
    if (b >= m_blocks.size())
        return m_open[j];
    const Block& block = m_blocks[b];
    quint64 offset = 0;
    switch (block.width) {
    case 0: break;
    case 1: offset = block.data[j]; break;
    case 2: { quint16 v; std::memcpy(&v, block.data + 2 * j, 2); offset = v; break; }
    case 4: { quint32 v; std::memcpy(&v, block.data + 4 * j, 4); offset = v; break; }
    default: { double v; std::memcpy(&v, block.data + 8 * j, 8); return v; }
    }
    return decode(qint64(quint64(block.base) + offset), block.scale, block.form);
}

// NaNs are skipped. The function only ever narrows *min down and raises *max up, so the caller
// must seed both.
void ExactColumn::widenMinMax(qsizetype from, qsizetype to, double* min, double* max) const
{
    const auto widen = [&](double v) {
        if (v == v) {
            *min = std::min(*min, v);
            *max = std::max(*max, v);
        }
    };
    while (from < to) {
        const auto b = size_t(from >> BlockShift);
        const int j0 = int(from & (BlockSize - 1));
        // j1 stops at whichever comes first, the block's end or to.
        const int j1 = int(std::min<qsizetype>(to - (qsizetype(b) << BlockShift), BlockSize));
        from = (qsizetype(b) << BlockShift) + j1;
        if (b >= m_blocks.size()) {
            for (int j = j0; j < j1; ++j)
                widen(m_open[j]);
            continue;
        }
        const Block& block = m_blocks[b];
        if (block.width == 8) {
            for (int j = j0; j < j1; ++j) {
                double v;
                std::memcpy(&v, block.data + 8 * j, 8);
                widen(v);
            }
            continue;
        }
        // Both ways back to a double grow with the integer, so only the smallest and the
        // largest integer need turning back.
        quint32 low = 0xffffffffu, high = 0;
        switch (block.width) {
        case 0: low = high = 0; break;
        case 1:
            for (int j = j0; j < j1; ++j) {
                low = std::min<quint32>(low, block.data[j]);
                high = std::max<quint32>(high, block.data[j]);
            }
            break;
        case 2:
            for (int j = j0; j < j1; ++j) {
                quint16 v;
                std::memcpy(&v, block.data + 2 * j, 2);
                low = std::min<quint32>(low, v);
                high = std::max<quint32>(high, v);
            }
            break;
        // This branch reads width 4; width 8 was handled above.
        default:
            for (int j = j0; j < j1; ++j) {
                quint32 v;
                std::memcpy(&v, block.data + 4 * j, 4);
                low = std::min(low, v);
                high = std::max(high, v);
            }
            break;
        }
        widen(decode(qint64(quint64(block.base) + low), block.scale, block.form));
        widen(decode(qint64(quint64(block.base) + high), block.scale, block.form));
    }
}

// Dropping the chunk pointers frees only chunks that no copy still holds.
void ExactColumn::clear()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_chunks.clear();
    m_chunkUsed = 0;
    m_openCount = 0;
    m_size = 0;
}

// Whole chunks are counted, including their unused bytes and any chunk shared with a copy.
size_t ExactColumn::memoryBytes() const
{
    return sizeof(*this) + m_blocks.capacity() * sizeof(Block)
        + m_chunks.capacity() * sizeof(std::shared_ptr<Chunk>) + m_chunks.size() * (ChunkBytes + sizeof(Chunk));
}

qsizetype ExactColumn::plainBlocks() const
{
    qsizetype n = 0;
    for (const Block& b : m_blocks)
        n += b.form == Form::Plain;
    return n;
}
