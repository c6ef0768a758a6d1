// Every line scan kernel against a byte-by-byte reference, on the same inputs.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "forms/TextForm.h"
#include "rtl/SysUtils.h"
#include "rtl/LineScan.h"
#include "rtl/linescan/LineScanKernels.h"

namespace {

using rtl::linescan::TKernel;
using TPairs = std::vector<std::pair<char, char>>;

/// A copy of Text in a heap block of exactly its size, so that the sanitizer
/// sees any read past its end.
struct TExact {
    // No terminating zero is added. An empty text still gets a block of one byte, while Size stays
    // 0 and Begin() equals End().
    explicit TExact(const std::string& Text) : Size(Text.size()), Bytes(new char[Text.size() + (Text.empty() ? 1 : 0)])
    {
        std::copy(Text.begin(), Text.end(), Bytes.get());
    }
    const char* Begin() const { return Bytes.get(); }
    const char* End() const { return Bytes.get() + Size; }
    std::size_t Size;
    std::unique_ptr<char[]> Bytes;
};

struct TResult {
    std::vector<std::size_t> Offered; // offsets of the first bytes offered, in order
    rtl::TLineEnds Ends;
    // The two flags are compared one by one, so a new field in TLineEnds has to be added here to
    // be checked.
    bool operator==(const TResult& R) const
    {
        return Offered == R.Offered && Ends.Unpaired == R.Ends.Unpaired && Ends.AnyCr == R.Ends.AnyCr;
    }
};

// Looser than ignoring letter case: setting bit 0x20 makes 'E' equal 'e', but also 0x11 equal '1'
// and CR (0x0D) equal '-' (0x2D). The scan may offer such lines too, so the reference has to fold
// the same way.
bool Folded(char A, char B) { return (static_cast<unsigned char>(A) | 0x20) == (static_cast<unsigned char>(B) | 0x20); }

/// What the line ends of T's first Size bytes tell.
rtl::TLineEnds ReferenceEnds(const std::string& T, std::size_t Size)
{
    rtl::TLineEnds Ends;
    for (std::size_t I = 0; I < Size; ++I) {
        if (T[I] == '\r') {
            Ends.AnyCr = true;
            // Looks at the whole text, not just the first Size bytes. For "\r\n" with Size 1 the
            // CR counts as paired, since its LF is there beyond the cut; a CR that ends the text
            // is unpaired.
            Ends.Unpaired |= I + 1 == T.size() || T[I + 1] != '\n';
        }
        if (T[I] == '\n')
            Ends.Unpaired |= I == 0 || T[I - 1] != '\r';
    }
    return Ends;
}

/// Offsets of each line's first byte above 0x20, and what the line ends tell.
TResult ReferenceLines(const std::string& T, bool (*Offer)(const std::string&, std::size_t, const void*), const void* Arg)
{
    TResult R{{}, ReferenceEnds(T, T.size())};
    // The text's first line has no line end before it, so it starts out true.
    bool AtStart = true;
    for (std::size_t I = 0; I < T.size(); ++I) {
        const unsigned char C = static_cast<unsigned char>(T[I]);
        if (C == '\r' || C == '\n') {
            // A CR alone begins a new line as well; for CR LF this is merely set twice.
            AtStart = true;
        } else if (C > 0x20 && AtStart) {
            // Cleared before Offer is asked, whatever it answers, so a line is looked at once. In
            // "xEX" the x uses up the line and EX is not offered.
            AtStart = false;
            if (Offer(T, I, Arg))
                R.Offered.push_back(I);
        }
    }
    return R;
}

TResult ReferencePairs(const std::string& T, const TPairs& Pairs)
{
    return ReferenceLines(
        T,
        [](const std::string& S, std::size_t I, const void* Arg) {
            // A first byte at the very end of the text has no second one. The second may be a line
            // end, though: "1\r" is offered for the pair '1', '-', because CR folds onto '-'.
            if (I + 1 >= S.size())
                return false;
            for (const auto& [A, B] : *static_cast<const TPairs*>(Arg))
                if (Folded(S[I], A) && Folded(S[I + 1], B))
                    return true;
            return false;
        },
        &Pairs);
}

TResult ReferenceCandidates(const std::string& T, const std::array<bool, 256>& Candidates)
{
    return ReferenceLines(
        T,
        [](const std::string& S, std::size_t I, const void* Arg) {
            // The byte is looked up as it is, without folding and without a second byte, so even
            // the text's last byte can be offered.
            return (*static_cast<const std::array<bool, 256>*>(Arg))[static_cast<unsigned char>(S[I])];
        },
        &Candidates);
}

struct TRecorder {
    const char* Begin;
    std::vector<std::size_t> Offered;
    // Offers are counted from 1, so 0 never matches and lets the scan run to the end.
    std::size_t StopAt; // the offer to answer true to
    const rtl::TLineEnds* Ends = nullptr;
    const std::string* Text = nullptr;
    bool EndsCoverWhatCameBefore = true;
};

bool Record(void* C, const char* First)
{
    TRecorder& R = *static_cast<TRecorder*>(C);
    const std::size_t At = static_cast<std::size_t>(First - R.Begin);
    R.Offered.push_back(At);
    if (R.Ends) {
        // Every byte before First is told of, and nothing the text lacks.
        const rtl::TLineEnds Before = ReferenceEnds(*R.Text, At), All = ReferenceEnds(*R.Text, R.Text->size());
        // Each "X || !Y" reads "Y implies X". A flag must be set if the bytes before First call
        // for it, and may be set early, as when a kernel has taken in more of the text, but only
        // if the whole text bears it out.
        R.EndsCoverWhatCameBefore &= (R.Ends->Unpaired || !Before.Unpaired) && (!R.Ends->Unpaired || All.Unpaired) &&
                                     (R.Ends->AnyCr || !Before.AnyCr) && (!R.Ends->AnyCr || All.AnyCr);
    }
    // True ends the scan, and FindLineStartWith then returns this offer's address.
    return R.Offered.size() == R.StopAt;
}

template <class TSet>
TResult Scan(const TKernel& Kernel, const std::string& Text, const TSet& Set)
{
    const TExact X(Text);
    rtl::TLineEnds Ends;
    TRecorder R{X.Begin(), {}, 0, &Ends, &Text};
    // The recorder never answers true here, so the result must be nullptr. That also makes Ends
    // complete for the whole text, fit to compare with the reference.
    EXPECT_EQ(rtl::linescan::FindLineStartWith(Kernel, X.Begin(), X.End(), Set, Record, &R, &Ends), nullptr);
    EXPECT_TRUE(R.EndsCoverWhatCameBefore);
    // Without the line end check, and stopping at each offer in turn.
    TRecorder Plain{X.Begin(), {}, 0};
    rtl::linescan::FindLineStartWith(Kernel, X.Begin(), X.End(), Set, Record, &Plain, nullptr);
    EXPECT_EQ(Plain.Offered, R.Offered);
    // Stops at the first, second and third offer where there are that many. The address must be
    // that offer's, and the count shows that nothing was offered after the stop.
    for (std::size_t Stop = 1; Stop <= R.Offered.size() && Stop <= 3; ++Stop) {
        TRecorder S{X.Begin(), {}, Stop};
        const char* Found = rtl::linescan::FindLineStartWith(Kernel, X.Begin(), X.End(), Set, Record, &S, nullptr);
        EXPECT_EQ(Found, X.Begin() + R.Offered[Stop - 1]);
        EXPECT_EQ(S.Offered.size(), Stop);
    }
    return TResult{R.Offered, Ends};
}

rtl::TLineStarts StartsOf(const TPairs& Pairs)
{
    rtl::TLineStarts S;
    for (const auto& [A, B] : Pairs)
        S.Add(A, B);
    return S;
}

const TPairs Explicit{{'E', 'X'}};
// Bytes that fold onto '1' and '-': 0x11 and CR.
const TPairs Seven{{'E', 'X'}, {'A', 'L'}, {'M', 'A'}, {'P', 'A'}, {'P', 'O'}, {'G', 'L'}, {'1', '-'}};
// Several pairs share a first byte: EX and EF, AL and AB, PA and PO. A scan that matched first and
// second bytes separately would wrongly offer "EL", whose halves both occur here.
const TPairs Many{{'E', 'X'}, {'A', 'L'}, {'M', 'A'}, {'P', 'A'}, {'P', 'O'}, {'G', 'L'},
                  {'X', ' '}, {'A', 'B'}, {'C', 'D'}, {'E', 'F'}, {'Z', 'Z'}};

/// Random text over bytes that make lines, blanks, pairs and near misses.
std::string RandomText(std::mt19937& Rng, std::size_t Size)
{
    // Blanks and LF stand twice to make indented and short lines likelier. 0xC5 and 0xE5 are 'E'
    // and 'e' with the high bit set, near misses for a scan that drops that bit.
    static const char Alphabet[] = {' ', ' ', '\t', '\r', '\n', '\n', 'e', 'E', 'x', 'X', 'l', 'A', 'p', 'o', 'M',
                                    'a', 'G', '1', '-', '\x11', '\0', '\x80', '\xC5', '\xE5', 'z', '=', 'b', 'D'};
    // The array has no terminating zero, and the distribution includes its upper bound, hence the
    // 1 taken off.
    std::uniform_int_distribution<std::size_t> Pick(0, sizeof Alphabet - 1);
    std::string T(Size, ' ');
    for (char& C : T)
        C = Alphabet[Pick(Rng)];
    return T;
}

/// Hand-made texts: a pair at every offset of two blocks, behind blanks or a
/// line end, at the buffer's end and across it.
std::vector<std::string> HandMade()
{
    // One literal is split after \x1F because the e that follows is a hex digit and would
    // otherwise become part of the escape.
    std::vector<std::string> Texts{"", "E", "EX", "ex", "\r\nEX", " \t\x01\x1F" "eX = 1", "E\r\nX", "xEX",
                                   "\xC5X", "1\r", "1\r\n", "\r", "\n", "\r\r\n", "\n\r"};
    for (std::size_t Offset = 0; Offset < 140; ++Offset) {
        const std::string Head(Offset, 'a');
        Texts.push_back(Head + "EX");
        Texts.push_back(Head + "E");
        Texts.push_back(Head + "\nEXplicitLeft = 1\r\n");
        Texts.push_back(std::string(Offset, ' ') + "ex");
        Texts.push_back(std::string(Offset, ' ') + "eX" + std::string(Offset % 67, ' '));
        Texts.push_back(Head + "\r\n" + std::string(Offset % 70, '\t') + "Ex\r\n" + Head);
        Texts.push_back(Head + "\r" + std::string(Offset % 3, ' ') + "alpo\n");
        Texts.push_back(std::string(Offset, '\n') + "Gl");
    }
    return Texts;
}

std::vector<std::string> Inputs()
{
    std::vector<std::string> Texts = HandMade();
    // A fixed seed, so a text that fails comes back on the next run.
    std::mt19937 Rng(20240611);
    for (std::size_t Size = 0; Size < 300; ++Size)
        Texts.push_back(RandomText(Rng, Size));
    // Lengths run from 1000 to 1703. As 37 is odd, the 20 lengths leave different remainders when
    // divided by 64, so the texts end at different places in a block.
    for (int I = 0; I < 20; ++I)
        Texts.push_back(RandomText(Rng, 1000 + 37 * static_cast<std::size_t>(I)));
    return Texts;
}

class LineScanKernel : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        for (const TKernel* K : rtl::linescan::AvailableKernels())
            if (std::string(K->Name) == GetParam())
                FKernel = K;
        // A skip in SetUp keeps the test body from running, so the bodies can dereference FKernel
        // without a check of their own.
        if (!FKernel)
            GTEST_SKIP() << GetParam() << " is not built for this processor or this processor lacks it";
    }
    const TKernel* FKernel = nullptr;
};

TEST_P(LineScanKernel, OffersTheLinesThatBeginWithAPair)
{
    for (const TPairs* Pairs : {&Explicit, &Seven, &Many}) {
        const rtl::TLineStarts Starts = StartsOf(*Pairs);
        for (const std::string& Text : Inputs())
            ASSERT_EQ(Scan(*FKernel, Text, Starts), ReferencePairs(Text, *Pairs))
                << testing::PrintToString(Text) << " with " << Pairs->size() << " pairs";
    }
}

TEST_P(LineScanKernel, OffersTheLinesThatBeginWithACandidate)
{
    std::array<bool, 256> Few{}, Every{};
    for (int C : {0x45, 0x65, 0x61, 0x31, 0xC5}) // E e a 1, and a high byte
        Few[static_cast<std::size_t>(C)] = true;
    // Blanks and line ends are marked too, but a line's first byte above 0x20 is still the one
    // asked about, so this offers each line that has such a byte, once.
    Every.fill(true);
    for (const auto* Candidates : {&Few, &Every})
        for (const std::string& Text : Inputs())
            ASSERT_EQ(Scan(*FKernel, Text, *Candidates), ReferenceCandidates(Text, *Candidates))
                << testing::PrintToString(Text);
}

TEST_P(LineScanKernel, RandomPairSetsOfAnySize)
{
    std::mt19937 Rng(7);
    const std::string Bytes = "eExXaAlLpP1-\x11\r =z\x80";
    std::uniform_int_distribution<std::size_t> Pick(0, Bytes.size() - 1), Count(0, 12);
    // Zero pairs is a valid draw: nothing may be offered then. Pairs can also repeat, or begin
    // with a blank or a CR; a CR there folds onto '-'.
    for (int Round = 0; Round < 40; ++Round) {
        TPairs Pairs;
        for (std::size_t I = Count(Rng); I > 0; --I)
            Pairs.emplace_back(Bytes[Pick(Rng)], Bytes[Pick(Rng)]);
        const rtl::TLineStarts Starts = StartsOf(Pairs);
        // The sizes 64, 65 and 129 put the end of the text on a multiple of 64 or one byte past
        // it.
        for (std::size_t Size : {5u, 64u, 65u, 129u, 700u}) {
            const std::string Text = RandomText(Rng, Size);
            ASSERT_EQ(Scan(*FKernel, Text, Starts), ReferencePairs(Text, Pairs)) << testing::PrintToString(Text);
        }
    }
}

// The names must match each kernel's Name; one that is not available shows as skipped, not as
// failed.
INSTANTIATE_TEST_SUITE_P(Kernels, LineScanKernel, testing::Values("portable", "sse2", "avx2"),
                         [](const testing::TestParamInfo<const char*>& I) { return std::string(I.param); });

TEST(LineScan, TheFastestKernelIsChosen)
{
    const std::vector<const TKernel*> Kernels = rtl::linescan::AvailableKernels();
    ASSERT_FALSE(Kernels.empty());
    EXPECT_EQ(Kernels.front(), &rtl::linescan::PortableKernel);
    // The public entry answers as the last one does, on a text where the kernels' blocks matter.
    const std::string Text = std::string(100, ' ') + "\r\n  ExplicitTop = 1\r\n" + std::string(70, 'x') + "\nEX";
    TRecorder Public{Text.data(), {}, 0}, Last{Text.data(), {}, 0};
    rtl::FindLineStart(Text.data(), Text.data() + Text.size(), StartsOf(Explicit), Record, &Public);
    rtl::linescan::FindLineStartWith(*Kernels.back(), Text.data(), Text.data() + Text.size(), StartsOf(Explicit),
                                     Record, &Last, nullptr);
    // The first E follows 100 blanks, CR LF and two more blanks: 104. That line takes 15 bytes and
    // its CR LF two, the run of x ends at 190 and LF stands at 191, so the last pair is at 192.
    EXPECT_EQ(Public.Offered, (std::vector<std::size_t>{104, 192}));
    EXPECT_EQ(Public.Offered, Last.Offered);
}

TEST(LineScan, LineEndsOfABuffer)
{
    for (const std::string& Text : Inputs()) {
        const TExact X(Text);
        const rtl::TLineEnds Ends = rtl::LineEndsOf(X.Begin(), X.End()), Expected = ReferenceEnds(Text, Text.size());
        ASSERT_TRUE(Ends.Unpaired == Expected.Unpaired && Ends.AnyCr == Expected.AnyCr) << testing::PrintToString(Text);
    }
}

/// The filter finds every matching line for any property set: the scan's
/// pairs come from the patterns themselves.
/// Whether Name is a property name of a form: words of letters, digits and
/// "_", not beginning with a digit, joined by dots.
bool IsFormName(const std::string& Name)
{
    bool WordStart = true;
    for (char C : Name) {
        const bool Letter = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_';
        // A dot is accepted only after a finished word, so ".a" and "a..b" fall through to the
        // refusal.
        if (C == '.' && !WordStart)
            WordStart = true;
        else if (Letter || (!WordStart && C >= '0' && C <= '9'))
            WordStart = false;
        else
            return false;
    }
    // Still waiting for a word means that the name is empty or ends in a dot.
    return !WordStart;
}

TEST(LineScan, FilterMissesNoMatchForAnyPropertySet)
{
    std::mt19937 Rng(11);
    const std::string NameBytes = "aZmX.1_\xE9\xC9-";
    std::uniform_int_distribution<std::size_t> Pick(0, NameBytes.size() - 1), Length(1, 4), Count(0, 12);
    int Changed = 0;
    for (int Round = 0; Round < 200; ++Round) {
        TLineFilter Filter;
        // These five are not given to the filter, so many lines set a property that it does not
        // know.
        std::vector<std::string> Names{"ExplicitTop", "Caption", "Left", "Top", "Explicit"};
        for (std::size_t N = Count(Rng); N > 0; --N) {
            std::string Name;
            for (std::size_t L = Length(Rng); L > 0; --L)
                Name += NameBytes[Pick(Rng)];
            if (Round % 3 == 0)
                Name += ".*";
            if (TLineFilter::IsValidProperty(Name)) {
                Filter.AddProperty(Name);
                Names.push_back(Name);
            }
        }
        // Lines that set those names in other letter cases, among others, in a
        // form that reads when every name is a name of the form's syntax.
        std::string Text = "object F: TF\r\n";
        bool Valid = true;
        for (int Line = 0; Line < 4; ++Line) {
            std::string Name = Names[Rng() % Names.size()];
            // A wildcard name cannot stand in a form, so its star becomes a concrete name below
            // the prefix: "a.*" is set as "a.Sub".
            if (Name.size() > 2 && Name.substr(Name.size() - 2) == ".*")
                Name.replace(Name.size() - 1, 1, "Sub");
            for (char& C : Name)
                if (Rng() % 2 && ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z')))
                    C = static_cast<char>(C ^ 0x20);
            // About one line in nine gets an x in front, turning a name the filter knows into one
            // it usually does not.
            const std::string Prefix = Rng() % 9 == 0 ? "x" : "";
            Valid = Valid && IsFormName(Prefix + Name);
            Text += std::string(Rng() % 5, ' ') + Prefix + Name + " = 1" + (Rng() % 5 == 0 ? "\n" : "\r\n");
        }
        Text += "end\r\n";
        std::string Expected;
        bool Matched = false;
        // Asks the filter about each line without the quick scan, which gives the answer the scan
        // must not miss. Kept lines are joined with CR LF even where the input had a lone LF, as
        // is expected of the filtered text.
        rtl::ForEachLine(Text.data(), Text.data() + Text.size(), [&](const char* B, const char* E) {
            if (Filter.Matches(B, E))
                Matched = true;
            else
                Expected.append(B, E).append("\r\n");
            return true;
        });
        // A marker: with no match, or when reading the form throws, Out must be left as it was.
        std::string Out = "untouched";
        // Counted before the branch below, so rounds that end in the exception are included.
        Changed += Matched;
        if (Matched && !Valid) {
            // A line to delete makes the form be read, and it does not read.
            ASSERT_THROW(FilterFormText(Text, Filter, Out), rtl::EParserError) << testing::PrintToString(Text);
            ASSERT_EQ(Out, "untouched");
            continue;
        }
        // Without a match the call must return false even for a form that does not read, so no
        // exception is expected here.
        ASSERT_EQ(FilterFormText(Text, Filter, Out), Matched) << testing::PrintToString(Text);
        ASSERT_EQ(Out, Matched ? Expected : "untouched") << testing::PrintToString(Text);
    }
    EXPECT_GT(Changed, 50); // the rounds test both outcomes
    EXPECT_LT(Changed, 200);
}

} // namespace
