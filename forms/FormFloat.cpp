#include "FormFloat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Digits the text notation shows, and the decimals of its fixed form.
constexpr int Precision = 16;
constexpr int FixedDecimals = 18;
// Decimal exponents past this are out of every kind's range, whatever the digits.
constexpr long MaxDecimalExponent = 10000;
// Digits beyond these only decide a rounding: they are kept as one sticky digit.
constexpr std::size_t MaxDigits = 800;

/// An unsigned integer of any size, 32 bits a limb, least significant first.
class TBig {
public:
    TBig() = default;
    explicit TBig(std::uint64_t V)
    {
        while (V) {
            FLimbs.push_back(static_cast<std::uint32_t>(V));
            V >>= 32;
        }
    }
    bool IsZero() const { return FLimbs.empty(); }
    std::size_t BitLength() const
    {
        if (FLimbs.empty())
            return 0;
        std::size_t Bits = 32 * (FLimbs.size() - 1);
        for (std::uint32_t Top = FLimbs.back(); Top; Top >>= 1)
            ++Bits;
        return Bits;
    }
    bool Bit(std::size_t I) const { return I / 32 < FLimbs.size() && (FLimbs[I / 32] >> (I % 32)) & 1; }
    void MulAdd(std::uint32_t M, std::uint32_t A = 0)
    {
        std::uint64_t Carry = A;
        for (std::uint32_t& L : FLimbs) {
            const std::uint64_t V = std::uint64_t(L) * M + Carry;
            L = static_cast<std::uint32_t>(V);
            Carry = V >> 32;
        }
        if (Carry)
            FLimbs.push_back(static_cast<std::uint32_t>(Carry));
        Trim();
    }
    void MulPow(std::uint32_t Base, int Count)
    {
        // As many factors at once as fit in a limb.
        std::uint32_t Chunk = 1;
        for (int I = 0; I < Count; ++I) {
            if (Chunk > UINT32_MAX / Base) {
                MulAdd(Chunk);
                Chunk = 1;
            }
            Chunk *= Base;
        }
        MulAdd(Chunk);
    }
    /// Divides by D, returning the remainder.
    std::uint32_t DivSmall(std::uint32_t D)
    {
        std::uint64_t R = 0;
        for (std::size_t I = FLimbs.size(); I-- > 0;) {
            const std::uint64_t V = R << 32 | FLimbs[I];
            FLimbs[I] = static_cast<std::uint32_t>(V / D);
            R = V % D;
        }
        Trim();
        return static_cast<std::uint32_t>(R);
    }
    void ShiftLeft(std::size_t Bits)
    {
        if (IsZero())
            return;
        FLimbs.insert(FLimbs.begin(), Bits / 32, 0);
        const unsigned S = Bits % 32;
        if (S) {
            std::uint32_t Carry = 0;
            for (std::uint32_t& L : FLimbs) {
                const std::uint32_t Next = L >> (32 - S);
                L = L << S | Carry;
                Carry = Next;
            }
            if (Carry)
                FLimbs.push_back(Carry);
        }
    }
    void ShiftRight(std::size_t Bits)
    {
        const std::size_t Limbs = Bits / 32;
        if (Limbs >= FLimbs.size()) {
            FLimbs.clear();
            return;
        }
        FLimbs.erase(FLimbs.begin(), FLimbs.begin() + static_cast<std::ptrdiff_t>(Limbs));
        const unsigned S = Bits % 32;
        if (S) {
            for (std::size_t I = 0; I < FLimbs.size(); ++I)
                FLimbs[I] = FLimbs[I] >> S | (I + 1 < FLimbs.size() ? FLimbs[I + 1] << (32 - S) : 0);
        }
        Trim();
    }
    /// The bits [From, From + Count), Count <= 64.
    std::uint64_t Bits(std::size_t From, unsigned Count) const
    {
        std::uint64_t V = 0;
        for (unsigned I = 0; I < Count; ++I)
            V |= std::uint64_t(Bit(From + I)) << I;
        return V;
    }
    /// Whether any bit below Count is set.
    bool AnyBelow(std::size_t Count) const
    {
        for (std::size_t I = 0; I < FLimbs.size() && 32 * I < Count; ++I) {
            const std::size_t Left = Count - 32 * I;
            const std::uint32_t Mask = Left >= 32 ? ~0u : (1u << Left) - 1;
            if (FLimbs[I] & Mask)
                return true;
        }
        return false;
    }
    static int Compare(const TBig& A, const TBig& B)
    {
        if (A.FLimbs.size() != B.FLimbs.size())
            return A.FLimbs.size() < B.FLimbs.size() ? -1 : 1;
        for (std::size_t I = A.FLimbs.size(); I-- > 0;)
            if (A.FLimbs[I] != B.FLimbs[I])
                return A.FLimbs[I] < B.FLimbs[I] ? -1 : 1;
        return 0;
    }
    void Subtract(const TBig& B) // B <= *this
    {
        std::int64_t Borrow = 0;
        for (std::size_t I = 0; I < FLimbs.size(); ++I) {
            std::int64_t V = std::int64_t(FLimbs[I]) - Borrow - (I < B.FLimbs.size() ? std::int64_t(B.FLimbs[I]) : 0);
            Borrow = V < 0;
            FLimbs[I] = static_cast<std::uint32_t>(V + (Borrow << 32));
        }
        Trim();
    }
    /// Quotient and remainder of A / D, one quotient bit at a time: the
    /// quotients here are a float's significand, some 70 bits.
    static void DivMod(const TBig& A, const TBig& D, TBig& Q, TBig& R)
    {
        Q = TBig();
        R = TBig();
        const std::size_t Length = A.BitLength(), Top = D.BitLength() > 0 ? D.BitLength() - 1 : 0;
        if (Length <= Top) {
            R = A;
            return;
        }
        R = A;
        R.ShiftRight(Length - Top); // the bits above the quotient's
        for (std::size_t I = Length - Top; I-- > 0;) {
            R.ShiftLeft(1);
            if (A.Bit(I)) {
                if (R.IsZero())
                    R.FLimbs.push_back(1);
                else
                    R.FLimbs[0] |= 1;
            }
            Q.ShiftLeft(1);
            if (Compare(R, D) >= 0) {
                R.Subtract(D);
                if (Q.IsZero())
                    Q.FLimbs.push_back(1);
                else
                    Q.FLimbs[0] |= 1;
            }
        }
    }
    std::string ToDecimal() const
    {
        if (IsZero())
            return "0";
        TBig T = *this;
        std::string Out;
        while (!T.IsZero()) {
            std::uint32_t Chunk = T.DivSmall(1000000000);
            for (int I = 0; I < 9; ++I) {
                Out.push_back(static_cast<char>('0' + Chunk % 10));
                Chunk /= 10;
            }
        }
        while (Out.size() > 1 && Out.back() == '0')
            Out.pop_back();
        std::reverse(Out.begin(), Out.end());
        return Out;
    }

private:
    void Trim()
    {
        while (!FLimbs.empty() && FLimbs.back() == 0)
            FLimbs.pop_back();
    }
    std::vector<std::uint32_t> FLimbs;
};

struct TLayout {
    unsigned MantBits;   // stored significand bits, the explicit one of Extended included
    unsigned ExpBits;
    bool ExplicitOne;    // Extended stores its leading one
};

TLayout LayoutOf(TFloatKind Kind)
{
    switch (Kind) {
    case TFloatKind::Single: return {23, 8, false};
    case TFloatKind::Double: return {52, 11, false};
    case TFloatKind::Extended: return {64, 15, true};
    }
    return {};
}

/// The value as sign, significand and binary exponent: Value = M * 2^E.
struct TUnpacked {
    bool Negative = false;
    std::uint64_t M = 0;
    int E = 0;
    bool Special = false; // an infinity or a NaN
};

std::uint64_t LoadLE(const unsigned char* P, std::size_t N)
{
    std::uint64_t V = 0;
    for (std::size_t I = 0; I < N && I < 8; ++I)
        V |= std::uint64_t(P[I]) << (8 * I);
    return V;
}

TUnpacked Unpack(const unsigned char* P, TFloatKind Kind)
{
    const TLayout L = LayoutOf(Kind);
    TUnpacked U;
    std::uint64_t Frac = 0;
    unsigned Exp = 0;
    if (Kind == TFloatKind::Extended) {
        Frac = LoadLE(P, 8);
        const unsigned High = unsigned(P[8]) | unsigned(P[9]) << 8;
        U.Negative = High >> 15;
        Exp = High & 0x7FFF;
    } else {
        const std::uint64_t V = LoadLE(P, Kind == TFloatKind::Single ? 4 : 8);
        const unsigned Total = 1 + L.ExpBits + L.MantBits;
        U.Negative = (V >> (Total - 1)) & 1;
        Exp = static_cast<unsigned>((V >> L.MantBits) & ((1u << L.ExpBits) - 1));
        Frac = V & ((std::uint64_t(1) << L.MantBits) - 1);
    }
    const int Bias = (1 << (L.ExpBits - 1)) - 1;
    if (Exp == (1u << L.ExpBits) - 1) {
        U.Special = true;
        return U;
    }
    if (L.ExplicitOne) {
        U.M = Frac;
        U.E = (Exp == 0 ? 1 : int(Exp)) - Bias - 63;
    } else {
        U.M = Exp == 0 ? Frac : Frac | std::uint64_t(1) << L.MantBits;
        U.E = (Exp == 0 ? 1 : int(Exp)) - Bias - int(L.MantBits);
    }
    return U;
}

/// The leading decimal digits of M * 2^E (no leading zeros, "0" for zero),
/// at least 25 of them, which is more than any kind's value needs, and K,
/// the value being about 0.Digits * 10^K.
void LeadingDecimal(std::uint64_t M, int E, std::string& Digits, int& K)
{
    TBig N(M);
    int Exp10 = 0;
    if (E >= 0)
        N.ShiftLeft(static_cast<std::size_t>(E));
    else {
        N.MulPow(5, -E);
        Exp10 = E;
    }
    // Only the leading digits: a division instead of the whole expansion.
    const long Estimate = static_cast<long>(static_cast<double>(N.BitLength()) * 0.30102999566398) - 27;
    if (Estimate > 0) {
        TBig Den(1), Q, R;
        Den.MulPow(10, static_cast<int>(Estimate));
        TBig::DivMod(N, Den, Q, R);
        N = Q;
        Exp10 += static_cast<int>(Estimate);
    }
    Digits = N.ToDecimal();
    if (Digits == "0") {
        K = 0;
        return;
    }
    K = static_cast<int>(Digits.size()) + Exp10;
}

/// Digits rounded to Count significant ones, half away from zero; K moves on a carry.
std::string RoundDigits(const std::string& Digits, std::size_t Count, int& K)
{
    if (Digits.size() <= Count)
        return Digits;
    std::string R = Digits.substr(0, Count);
    if (Digits[Count] >= '5') {
        std::size_t I = R.size();
        while (I > 0 && R[I - 1] == '9')
            R[--I] = '0';
        if (I == 0) { // all nines: 1 and zeros, one place up
            R.insert(R.begin(), '1');
            ++K;
        } else
            ++R[I - 1];
    }
    while (R.size() > 1 && R.back() == '0')
        R.pop_back();
    return R;
}

/// The notation of 0.Digits * 10^K: fixed with 18 decimals where it holds
/// every digit and the integer part is no longer than the precision, else d.dddE[-]x.
std::string Notation(bool Negative, const std::string& Digits, int K)
{
    std::string Out = Negative ? "-" : "";
    const int Size = static_cast<int>(Digits.size());
    if (Digits == "0")
        return Out + "0." + std::string(FixedDecimals, '0');
    if (K <= Precision && Size - K <= FixedDecimals) {
        if (K <= 0)
            Out += "0." + std::string(static_cast<std::size_t>(-K), '0') + Digits;
        else if (K >= Size)
            Out += Digits + std::string(static_cast<std::size_t>(K - Size), '0') + ".";
        else
            Out += Digits.substr(0, static_cast<std::size_t>(K)) + "." + Digits.substr(static_cast<std::size_t>(K));
        const std::size_t Point = Out.find('.');
        Out.append(FixedDecimals - (Out.size() - Point - 1), '0');
        return Out;
    }
    Out += Digits.substr(0, 1);
    if (Size > 1)
        Out += "." + Digits.substr(1);
    return Out + "E" + std::to_string(K - 1);
}

/// A parsed decimal: Negative, its significant digits as an integer, and
/// Exp10, the value being Digits * 10^Exp10.
struct TDecimal {
    bool Negative = false;
    TBig Digits;
    int Exp10 = 0;
};

bool ParseDecimal(std::string_view Text, TDecimal& D)
{
    std::size_t I = 0;
    if (I < Text.size() && (Text[I] == '-' || Text[I] == '+'))
        D.Negative = Text[I++] == '-';
    std::size_t Kept = 0, Seen = 0;
    bool Sticky = false;
    long Exp10 = 0;
    auto Digit = [&](char C, bool Fraction) {
        ++Seen;
        if (Kept == 0 && C == '0') {
            if (Fraction)
                --Exp10;
            return;
        }
        if (Kept < MaxDigits) {
            D.Digits.MulAdd(10, static_cast<std::uint32_t>(C - '0'));
            ++Kept;
            if (Fraction)
                --Exp10;
        } else {
            Sticky |= C != '0';
            if (!Fraction)
                ++Exp10;
        }
    };
    for (; I < Text.size() && Text[I] >= '0' && Text[I] <= '9'; ++I)
        Digit(Text[I], false);
    if (I < Text.size() && Text[I] == '.')
        for (++I; I < Text.size() && Text[I] >= '0' && Text[I] <= '9'; ++I)
            Digit(Text[I], true);
    if (Seen == 0)
        return false;
    if (I < Text.size() && (Text[I] == 'e' || Text[I] == 'E')) {
        ++I;
        bool NegExp = false;
        if (I < Text.size() && (Text[I] == '-' || Text[I] == '+'))
            NegExp = Text[I++] == '-';
        if (I == Text.size())
            return false;
        long E = 0;
        for (; I < Text.size() && Text[I] >= '0' && Text[I] <= '9'; ++I)
            E = std::min<long>(E * 10 + (Text[I] - '0'), 100000);
        Exp10 += NegExp ? -E : E;
    }
    if (I != Text.size())
        return false;
    if (Sticky) { // a digit that only breaks a tie
        D.Digits.MulAdd(10, 1);
        --Exp10;
    }
    if (D.Digits.IsZero())
        Exp10 = 0;
    if (Exp10 > MaxDecimalExponent || Exp10 < -MaxDecimalExponent) {
        if (Exp10 > 0 && !D.Digits.IsZero())
            return false; // too large for any kind
        D.Digits = TBig();
        Exp10 = 0;
    }
    D.Exp10 = static_cast<int>(Exp10);
    return true;
}

void Store(unsigned char* Out, std::size_t N, std::uint64_t V)
{
    for (std::size_t I = 0; I < N; ++I)
        Out[I] = static_cast<unsigned char>(V >> (8 * I));
}

} // namespace

std::size_t FloatSize(TFloatKind Kind)
{
    switch (Kind) {
    case TFloatKind::Single: return 4;
    case TFloatKind::Double: return 8;
    case TFloatKind::Extended: return 10;
    }
    return 0;
}

bool FloatToText(const unsigned char* Bytes, TFloatKind Kind, std::string& Text)
{
    const TUnpacked U = Unpack(Bytes, Kind);
    if (U.Special)
        return false;
    std::string Exact;
    int K = 0;
    LeadingDecimal(U.M, U.E, Exact, K);
    // The notation's precision where it gives the value back; more digits where not.
    std::vector<unsigned char> Back(FloatSize(Kind));
    for (std::size_t Count = Precision;; ++Count) {
        int RK = K;
        const std::string Digits = RoundDigits(Exact, Count, RK);
        Text = Notation(U.Negative, Digits, RK);
        if (TextToFloat(Text, Kind, Back.data()) && std::memcmp(Back.data(), Bytes, Back.size()) == 0)
            return true;
        // 21 digits tell any value of 64 bits: bytes that no text gives back
        // are an extended of no canonical form (an unnormal), which reads back
        // as another value.
        if (Count == 21)
            return false;
    }
}

bool TextToFloat(std::string_view Text, TFloatKind Kind, unsigned char* Out)
{
    TDecimal D;
    if (!ParseDecimal(Text, D))
        return false;
    const TLayout L = LayoutOf(Kind);
    const unsigned Bits = L.ExplicitOne ? 64 : L.MantBits + 1; // significand bits with the leading one
    const int Bias = (1 << (L.ExpBits - 1)) - 1;
    const int MinExp = 1 - Bias; // of the leading one, for normal numbers
    const int MaxExp = Bias;
    std::uint64_t M = 0;
    int E = 0; // Value = M * 2^E, M of Bits bits when normal
    if (!D.Digits.IsZero()) {
        // Value = Q * 2^-Shift, exactly or with a sticky remainder.
        TBig Q = D.Digits;
        bool Sticky = false;
        long Shift = 0;
        if (D.Exp10 >= 0)
            Q.MulPow(10, D.Exp10);
        else {
            TBig Den(1);
            Den.MulPow(10, -D.Exp10);
            Shift = static_cast<long>(Bits + 2 + Den.BitLength()) - static_cast<long>(Q.BitLength());
            if (Shift < 0)
                Shift = 0;
            TBig N = Q, R;
            N.ShiftLeft(static_cast<std::size_t>(Shift));
            TBig::DivMod(N, Den, Q, R);
            Sticky = !R.IsZero();
        }
        const long Length = static_cast<long>(Q.BitLength());
        const long LeadExp = Length - 1 - Shift; // exponent of the leading one
        long Keep = static_cast<long>(Bits);
        if (LeadExp < MinExp) // subnormal: fewer bits left
            Keep -= MinExp - LeadExp;
        const long Drop = Length - Keep;
        if (Drop <= 0) {
            M = Q.Bits(0, static_cast<unsigned>(Length)) << (-Drop);
        } else {
            M = Keep > 0 ? Q.Bits(static_cast<std::size_t>(Drop), static_cast<unsigned>(Keep)) : 0;
            const bool Half = Q.Bit(static_cast<std::size_t>(Drop - 1));
            const bool Rest = Sticky || Q.AnyBelow(static_cast<std::size_t>(Drop - 1));
            if (Half && (Rest || (M & 1)))
                ++M;
        }
        E = static_cast<int>(Drop - Shift);
        if (M == 0)
            E = 0;
        else {
            int Top = 63;
            while (!((M >> Top) & 1))
                --Top;
            if (E + Top > MaxExp)
                return false;
        }
    }
    // Pack: the biased exponent is 0 for zero and subnormals.
    unsigned BiasedExp = 0;
    std::uint64_t Frac = 0;
    if (M) {
        int Top = 63;
        while (!((M >> Top) & 1))
            --Top;
        const int Lead = E + Top;
        if (Lead >= MinExp) {
            BiasedExp = static_cast<unsigned>(Lead + Bias);
            // Normalised to Bits bits.
            const int Move = static_cast<int>(Bits) - 1 - Top;
            M = Move >= 0 ? M << Move : M >> -Move;
        } else {
            // Subnormal: the significand counts from 2^(MinExp - Bits + 1).
            const int Move = E - (MinExp - static_cast<int>(Bits) + 1);
            M = Move >= 0 ? M << Move : M >> -Move;
        }
        Frac = L.ExplicitOne ? M : M & ((std::uint64_t(1) << L.MantBits) - 1);
    }
    if (Kind == TFloatKind::Extended) {
        Store(Out, 8, Frac);
        Store(Out + 8, 2, BiasedExp | unsigned(D.Negative) << 15);
    } else {
        const std::uint64_t V = Frac | std::uint64_t(BiasedExp) << L.MantBits |
                                std::uint64_t(D.Negative) << (L.MantBits + L.ExpBits);
        Store(Out, FloatSize(Kind), V);
    }
    return true;
}

std::string CurrencyToText(std::int64_t TenThousandths)
{
    const bool Negative = TenThousandths < 0;
    const std::uint64_t Magnitude =
        Negative ? ~static_cast<std::uint64_t>(TenThousandths) + 1 : static_cast<std::uint64_t>(TenThousandths);
    std::string Digits = TBig(Magnitude).ToDecimal();
    int K = Digits == "0" ? 0 : static_cast<int>(Digits.size());
    while (Digits.size() > 1 && Digits.back() == '0')
        Digits.pop_back();
    return Notation(Negative, Digits, K);
}

bool TextToRoundedInt64(std::string_view Text, std::int64_t& Out)
{
    TDecimal D;
    if (!ParseDecimal(Text, D) || D.Exp10 > 20)
        return false;
    TBig Q = D.Digits;
    bool Up = false;
    Q.MulPow(10, std::max(D.Exp10, 0));
    for (int I = 0; I < -D.Exp10 && !Q.IsZero(); ++I) {
        const std::uint32_t R = Q.DivSmall(10);
        Up = I == -D.Exp10 - 1 ? R >= 5 : Up;
    }
    if (Q.BitLength() > 64)
        return false;
    const std::uint64_t V = Q.Bits(0, 64) + (Up ? 1 : 0);
    if (V < Q.Bits(0, 64) || V > (std::uint64_t(1) << 63) || (V == (std::uint64_t(1) << 63) && !D.Negative))
        return false;
    Out = D.Negative ? static_cast<std::int64_t>(~V + 1) : static_cast<std::int64_t>(V);
    return true;
}
