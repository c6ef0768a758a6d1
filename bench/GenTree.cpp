// Writes a deterministic, realistic source tree of forms for the benchmark:
//   GenTree <dir> [forms] [seed]     a tree (default 2000 forms)
//   GenTree --huge <file> <MB>       one huge form, most lines matching
//   GenTree --line <file> <MB>       one form of a single line
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// One random engine and one name counter feed everything the class makes, so its output follows
// from the seed and the exact sequence of calls. A draw added, removed or moved changes all the
// text and sizes generated after it.
class TGen {
public:
    explicit TGen(unsigned Seed) : R(Seed) {}

    // N must be above 0; the remainder gives 0 to N - 1.
    unsigned Pick(unsigned N) { return static_cast<unsigned>(R() % N); }
    bool Chance(double P) { return std::uniform_real_distribution<double>(0, 1)(R) < P; }

    /// Sizes from 1 KB to 500 KB with a long tail.
    std::size_t FormSize()
    {
        // The logarithm of the size is normally distributed around that of 9000, so half the draws
        // fall below 9000 bytes and one deviation up is about 27000 (9000 times e to the 1.1). The
        // clamp cuts off the rare extremes.
        const double S = std::exp(std::normal_distribution<double>(std::log(9000.0), 1.1)(R));
        return static_cast<std::size_t>(std::clamp(S, 1000.0, 500000.0));
    }

    /// One component with its properties, nested children and, for some, the four lines.
    void Component(std::string& Out, int Depth, std::size_t Target, bool Newer)
    {
        // The order matters: the tests on Class below pick TListView (4), TMemo (7) and TImage (8)
        // by index, and Pick(10) must match the number of entries.
        static const char* Classes[] = {"TPanel", "TButton", "TEdit", "TLabel", "TListView", "TGroupBox",
                                        "TComboBox", "TMemo", "TImage", "TPageControl"};
        const std::string In(static_cast<std::size_t>(Depth) * 2, ' ');
        const unsigned Class = Pick(10);
        // Dropping the leading T and adding the counter makes the name: TButton at 12 gives
        // "object Button12: TButton".
        Out += In + "object " + std::string(Classes[Class]).substr(1) + std::to_string(Counter++) + ": " +
               Classes[Class] + "\r\n";
        Out += In + "  Left = " + std::to_string(Pick(800)) + "\r\n";
        Out += In + "  Top = " + std::to_string(Pick(600)) + "\r\n";
        Out += In + "  Width = " + std::to_string(20 + Pick(400)) + "\r\n";
        Out += In + "  Height = " + std::to_string(20 + Pick(300)) + "\r\n";
        if (Chance(0.5))
            Out += In + "  Caption = 'Caption " + std::to_string(Pick(1000)) + "'\r\n";
        Out += In + "  TabOrder = " + std::to_string(Pick(20)) + "\r\n";
        if (Class == 7) { // a string list
            Out += In + "  Lines.Strings = (\r\n";
            // N is drawn once, before the loop; the last string carries the closing parenthesis on
            // its own line.
            for (unsigned I = 0, N = 2 + Pick(8); I < N; ++I)
                Out += In + "    'Line " + std::to_string(I) + " of the memo text'" + (I + 1 == N ? ")" : "") + "\r\n";
        }
        if (Class == 4) { // a collection
            Out += In + "  Columns = <\r\n";
            for (unsigned I = 0, N = 1 + Pick(5); I < N; ++I)
                Out += In + "    item\r\n" + In + "      Caption = 'Column'\r\n" + In + "      Width = 80\r\n" + In +
                       "    end" + (I + 1 == N ? ">" : "") + "\r\n";
        }
        if (Class == 8) { // hex data in braces
            Out += In + "  Picture.Data = {\r\n";
            for (unsigned I = 0, N = 4 + Pick(60); I < N; ++I) {
                Out += In + "    ";
                for (int J = 0; J < 32; ++J) {
                    static const char Hex[] = "0123456789ABCDEF";
                    Out += Hex[Pick(16)];
                    // Each digit has its own statement, which fixes the order of the two draws.
                    Out += Hex[Pick(16)];
                }
                Out += I + 1 == N ? "}\r\n" : "\r\n";
            }
        }
        // A form that isn't newer stops at the first operand and uses up no draw here.
        if (Newer && Chance(0.4))
            for (const char* P : {"ExplicitLeft", "ExplicitTop", "ExplicitWidth", "ExplicitHeight"})
                if (Chance(0.7))
                    Out += In + "  " + P + " = " + std::to_string(Pick(800)) + "\r\n";
        // Out holds the whole form so far, not just this component, so Target bounds the form's
        // total. Components start at depth 1 and nest down to 4. The draw comes last, so none is
        // spent once a limit is reached.
        while (Depth < 4 && Out.size() < Target && Chance(0.45))
            Component(Out, Depth + 1, Target, Newer);
        Out += In + "end\r\n";
    }

    std::string Form(std::size_t Target, bool Newer)
    {
        std::string Out = "object Form" + std::to_string(Counter++) + ": TForm\r\n  Left = 0\r\n  Top = 0\r\n"
                          "  Caption = 'Form'\r\n  ClientHeight = 480\r\n  ClientWidth = 640\r\n";
        if (Newer)
            Out += "  ExplicitWidth = 656\r\n  ExplicitHeight = 518\r\n";
        // Target is a lower bound: the component that crosses it is still completed and closed.
        while (Out.size() < Target)
            Component(Out, 1, Target, Newer);
        Out += "end\r\n";
        return Out;
    }

    std::mt19937 R;
    // Never reset, so numbers don't repeat between the forms of one run.
    unsigned Counter = 0;
};

// Binary mode keeps the CR and LF bytes exactly as generated on every platform.
void Write(const fs::path& P, const std::string& Bytes)
{
    fs::create_directories(P.parent_path());
    std::ofstream(P, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

std::string ToLf(std::string S)
{
    std::string Out;
    for (char C : S)
        if (C != '\r')
            Out += C;
    return Out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--huge") {
        TGen G(1);
        const std::size_t Bytes = std::stoul(argv[3]) << 20;
        std::string Out = "object Huge: TForm\r\n";
        // Each pass adds 52 bytes, two of its three lines matching, so the file ends slightly
        // above the size asked for: 1 MB gives 1048605 bytes.
        while (Out.size() < Bytes)
            Out += "  ExplicitLeft = 8\r\n  ExplicitTop = 16\r\n  Left = 8\r\n";
        Out += "end\r\n";
        Write(argv[2], Out);
        return 0;
    }
    if (argc >= 4 && std::string(argv[1]) == "--line") {
        Write(argv[2], std::string(std::stoul(argv[3]) << 20, 'x'));
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: GenTree <dir> [forms] [seed] | --huge <file> <MB> | --line <file> <MB>\n");
        return 2;
    }
    const fs::path Root = argv[1];
    const int Forms = argc > 2 ? std::atoi(argv[2]) : 2000;
    TGen G(argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 20261222u);
    // A larger tree is more of the same: six top packages for every 2000
    // forms, so that a directory holds as many forms at every size.
    const unsigned Top = 6 * static_cast<unsigned>(std::max(1, Forms / 2000));
    // All forms share one generator, so each depends on those before it. With the same seed, 3000
    // forms begin with the same files as 2000, both having six top packages; 4000 forms have
    // twelve, which changes the paths.
    for (int I = 0; I < Forms; ++I) {
        fs::path Dir = Root;
        for (unsigned Level = 0, Depth = 1 + G.Pick(4); Level < Depth; ++Level)
            Dir /= "pkg" + std::to_string(G.Pick(Level == 0 ? Top : 4));
        // The index alone makes the name unique, whichever directory was drawn.
        const std::string Name = "Unit" + std::to_string(I);
        if (G.Chance(0.02)) { // a form in binary form, with nothing to delete: the other tools leave it alone
            const std::size_t Data = G.FormSize() / 4;
            // The literal is split after \x05 because the F of Form1 would otherwise be read as
            // another hex digit of the escape.
            std::string Bin = "TPF0\x06TForm1\x05""Form1\x04Left\x02\x08\x0C""Picture.Data\x0A";
            // The length goes in as four bytes, lowest first: 1000 becomes E8 03 00 00. It must
            // equal the number of bytes appended next.
            for (int Shift = 0; Shift < 32; Shift += 8)
                Bin += static_cast<char>((Data >> Shift) & 0xFF);
            Bin.append(Data, '\x11');
            Bin.append(2, '\0'); // the end of its properties and of its children
            Write(Dir / (Name + ".dfm"), Bin);
        } else {
            // About three in ten text forms are not newer and hold no Explicit lines at all; a
            // newer one has at least the two of the form itself.
            std::string Text = G.Form(G.FormSize(), G.Chance(0.7));
            Write(Dir / (Name + ".dfm"), G.Chance(0.1) ? ToLf(Text) : Text);
        }
        Write(Dir / (Name + ".pas"), "unit " + Name + ";\r\n\r\ninterface\r\n\r\nimplementation\r\n\r\n{$R *.dfm}\r\n\r\nend.\r\n");
        if (G.Chance(0.1))
            Write(Dir / (Name + ".res"), std::string(2000, '\0'));
    }
    return 0;
}
