/*
 * Builds small directory trees on disk, walks them with TZRKDirIterator or TZRKFileIterator, and
 * compares the paths handed out with lists written by hand or read through std::filesystem. A walk
 * is pulled one path at a time by Next() until the empty string that marks its end. Setting the
 * directory or a mask, or calling Reset(), starts the walk again, so one iterator can serve
 * several checks in a row. Where read order matters, the expected list comes from a second read of
 * the same directory; elsewhere both sides are sorted. The final test compares walks whose
 * directories are listed ahead with one that lists none ahead, failures included.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lib/ZRKFileIterator_U.h"
#include "support/TestFiles.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// Pulls paths until Next() gives "", then asks once more, so each use also checks that a finished
// walk does not start over by itself. The cap stops an endless walk at 1001 paths; the extra call
// then most likely gets another path and fails the test.
template <class TIterator>
V Drain(TIterator& It)
{
    V Result;
    for (std::string S = It.Next(); !S.empty(); S = It.Next()) {
        Result.push_back(S);
        if (Result.size() > 1000)
            break; // a walk that never ends
    }
    EXPECT_EQ(It.Next(), "") << "the end stays the end";
    return Result;
}

/// Subdirectories of Dir in the order the directory read gives them.
V SubDirsInReadOrder(const fs::path& Dir)
{
    V Names;
    // Read order is whatever the file system gives, so this counts on two reads of an unchanged
    // directory agreeing. is_directory() follows links, hence the separate is_symlink() test that
    // keeps link/ out.
    for (const auto& E : fs::directory_iterator(Dir))
        if (E.is_directory() && !E.is_symlink() && E.path().filename().string()[0] != '.')
            Names.push_back(E.path().filename().string());
    return Names;
}

// Callers name files in directories that do not exist yet, so this relies on WriteFile making the
// parents.
void Touch(const fs::path& P) { test::WriteFile(P.string(), "x"); }

/// Names joined by the platform's separator.
std::string J(std::initializer_list<std::string> Parts)
{
    // A separator goes in only once Result holds something. Empty parts at the end therefore add
    // bare separators: J({"one", "", ""}) gives "one" followed by two of them.
    std::string Result;
    for (const std::string& Part : Parts)
        Result += (Result.empty() ? "" : std::string(1, test::Sep)) + Part;
    return Result;
}

// Takes its own copy, so the caller's list keeps the order it was read in.
V Sorted(V Names)
{
    std::sort(Names.begin(), Names.end());
    return Names;
}

// src/ holding Form1.dfm, a/ (a1/ with Deep.dfm), b/ (Form2.dfm), .hidden/ (In.dfm),
// .dot.dfm, notes.txt and link/ leading to a.
class IteratorTree : public testing::Test {
protected:
    void SetUp() override
    {
        Src = Tmp.Path() / "src";
        Touch(Src / "Form1.dfm");
        Touch(Src / "notes.txt");
        Touch(Src / ".dot.dfm");
        Touch(Src / "a" / "a1" / "Deep.dfm");
        Touch(Src / "b" / "Form2.dfm");
        Touch(Src / ".hidden" / "In.dfm");
        // A leading dot hides a name by convention on Unix-like systems but not on Windows, so
        // both dot entries are passed to MakeHidden as well.
        test::MakeHidden(Src / ".hidden");
        test::MakeHidden(Src / ".dot.dfm");
        // False where links cannot be made; tests that need the link skip themselves or leave it
        // out of what they expect.
        HasLink = test::MakeLink(Src / "a", Src / "link", true);
    }
    std::string S(const fs::path& P) const { return P.string(); }

    test::TTempDir Tmp;
    fs::path Src;
    bool HasLink = false;
};

TEST_F(IteratorTree, DirIteratorWalksParentsFirstInReadOrderSkippingHiddenAndLinks)
{
    V Expected{S(Src)};
    for (const std::string& Name : SubDirsInReadOrder(Src)) {
        Expected.push_back(S(Src / Name));
        if (Name == "a")
            Expected.push_back(S(Src / "a" / "a1"));
    }
    // The four are src, a, a/a1 and b. This guards the expected list itself: a hidden directory or
    // the link slipping into it would make five.
    ASSERT_EQ(Expected.size(), 4u);
    // A start with a trailing separator must give the same paths as one without.
    for (const std::string& Start : V{S(Src), S(Src) + test::Sep}) {
        SCOPED_TRACE(Start);
        TZRKDirIterator It(nullptr);
        It.SetDirectory(Start);
        EXPECT_EQ(Drain(It), Expected);
    }
}

TEST_F(IteratorTree, DirIteratorReverseFormatGivesChildrenFirstAndTheStartLast)
{
    V Expected;
    for (const std::string& Name : SubDirsInReadOrder(Src)) {
        if (Name == "a")
            Expected.push_back(S(Src / "a" / "a1"));
        Expected.push_back(S(Src / Name));
    }
    Expected.push_back(S(Src));
    TZRKDirIterator It(nullptr);
    It.SetDirectory(S(Src));
    // Set after the directory but before the first Next(), and still expected to rule the whole
    // walk. It also stays in force through the SetDirectory calls below.
    It.SetReverseFormat(true);
    EXPECT_EQ(Drain(It), Expected);

    It.SetDirectory(S(Src / "b"));
    EXPECT_EQ(Drain(It), V{S(Src / "b")}) << "no subdirectories";
    It.SetDirectory("");
    EXPECT_EQ(Drain(It), V{});
}

TEST_F(IteratorTree, DirIteratorDirMaskLimitsTheWalkAndStartsItAgain)
{
    TZRKDirIterator It(nullptr);
    It.SetDirectory(S(Src));
    // Takes the first path, so that src coming again from Drain shows that SetDirMask began a new
    // walk.
    EXPECT_EQ(It.Next(), S(Src));
    It.SetDirMask("a*");
    EXPECT_EQ(It.GetDirMask(), "a*");
    // The mask applies to the subdirectories, not to the start: src does not match "a*" and is
    // still given, while b is dropped.
    EXPECT_EQ(Drain(It), (V{S(Src), S(Src / "a"), S(Src / "a" / "a1")}));
    // Listed with the files in one pass, the subdirectories are still the mask's.
    It.SetFileMask("*.dfm");
    It.SetDirectory(S(Src));
    EXPECT_EQ(Drain(It), (V{S(Src), S(Src / "a"), S(Src / "a" / "a1")}));
}

TEST_F(IteratorTree, DirIteratorReverseFormatStripsOneSeparatorPerLevel)
{
    // A start given with four trailing separators loses one as the walk
    // starts, one as it comes back to it and one for the level it went down.
    TZRKDirIterator It(nullptr);
    It.SetReverseFormat(true);
    // Four separators less the three lost leave one on the expected path.
    It.SetDirectory(S(Src / "b") + std::string(4, test::Sep));
    EXPECT_EQ(Drain(It), V{S(Src / "b") + test::Sep});
}

TEST_F(IteratorTree, DirIteratorWithoutDirectoryYieldsNothing)
{
    TZRKDirIterator It(nullptr);
    EXPECT_EQ(Drain(It), V{});
    // A real directory comes first, so the empty one has to replace it rather than merely leave an
    // unset iterator as it was.
    It.SetDirectory(S(Src));
    It.SetDirectory("");
    EXPECT_EQ(Drain(It), V{});
}

TEST_F(IteratorTree, RelativeMaskGivesDotPathsAndRecursionAddsSubdirectories)
{
    test::TCurrentDir Cwd(Src);
    TZRKFileIterator It(nullptr);
    It.SetFileMask("*.dfm");
    // A mask without a path, on an iterator with no directory set, makes the directory ".", which
    // then begins each path given out.
    EXPECT_EQ(It.GetDirectory(), ".");
    EXPECT_EQ(Sorted(Drain(It)), Sorted({J({".", ".dot.dfm"}), J({".", "Form1.dfm"})}))
        << "hidden files are handed out";

    It.SetRecurseSubDirs(true);
    // The walk above has reached its end; Reset() takes it back to the start directory with
    // recursion now on.
    It.Reset();
    V Deep = Drain(It);
    // Two forms from the start directory, then a/a1/Deep.dfm and b/Form2.dfm. Entering link/ would
    // give Deep.dfm a second time, and .hidden/ would add In.dfm.
    ASSERT_EQ(Deep.size(), 4u);
    // The start directory's entries come first.
    EXPECT_EQ(Sorted(V(Deep.begin(), Deep.begin() + 2)), Sorted({J({".", ".dot.dfm"}), J({".", "Form1.dfm"})}));
    // The subdirectories come in read order, which the test does not fix, so this half is sorted
    // by itself.
    EXPECT_EQ(Sorted(V(Deep.begin() + 2, Deep.end())),
              Sorted({J({".", "a", "a1", "Deep.dfm"}), J({".", "b", "Form2.dfm"})}))
        << "no hidden directory, no link entered";
}

TEST_F(IteratorTree, MaskWithAPathSetsTheDirectory)
{
    TZRKFileIterator It(nullptr);
    It.SetRecurseSubDirs(true);
    It.SetFileMask(S(Src) + test::Sep + "F*.DFM");
    // The mask is split after its last separator. The directory keeps that separator, yet the
    // paths below do not show it doubled.
    EXPECT_EQ(It.GetDirectory(), S(Src) + test::Sep);
    EXPECT_EQ(It.GetFileMask(), "F*.DFM");
    V Got = Drain(It);
    // "F*.DFM" finds names ending in ".dfm", so letter case does not count. No sorting is needed:
    // each directory has one match, and the start directory comes first.
    EXPECT_EQ(Got, (V{S(Src / "Form1.dfm"), S(Src / "b" / "Form2.dfm")}));
}

TEST_F(IteratorTree, MasksThatFindNothing)
{
    struct {
        std::string Mask;
        bool Recurse;
    } Cases[] = {
        {S(Src) + test::Sep, false},        // empty mask
        {S(Src) + test::Sep, true},
        {S(Tmp.Path() / "missing") + test::Sep + "*.dfm", true},
        {S(Src / "a"), false},              // names a directory
        {S(Src / "link"), false},           // names a link to one
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Mask);
        TZRKFileIterator It(nullptr);
        It.SetRecurseSubDirs(C.Recurse);
        It.SetFileMask(C.Mask);
        EXPECT_EQ(Drain(It), V{});
    }
}

TEST_F(IteratorTree, MaskNamingADirectoryFindsSameNamedFilesBelow)
{
    // A file that bears the directory's name. The mask splits into the temporary directory and
    // "src", so the directory src matches by name but is not given, while recursion finds this
    // file.
    Touch(Tmp.Path() / "other" / "src");
    TZRKFileIterator It(nullptr);
    It.SetRecurseSubDirs(true);
    It.SetFileMask(S(Tmp.Path() / "src"));
    EXPECT_EQ(Drain(It), V{S(Tmp.Path() / "other" / "src")});
}

TEST_F(IteratorTree, DanglingLinkIsHandedOutAsAFile)
{
    if (!test::MakeLink(Src / "gone.dfm", Src / "bad.dfm", false))
        GTEST_SKIP() << "no symbolic links here";
    TZRKFileIterator It(nullptr);
    // The directory b does not match "b*.dfm", which leaves the link, whose target was never made,
    // as the one match.
    It.SetFileMask(S(Src) + test::Sep + "b*.dfm");
    EXPECT_EQ(Drain(It), V{S(Src / "bad.dfm")});
}

TEST_F(IteratorTree, StartDirectoryThatIsALinkIsUsed)
{
    if (!HasLink)
        GTEST_SKIP() << "no symbolic links here";
    TZRKFileIterator It(nullptr);
    It.SetRecurseSubDirs(true);
    It.SetFileMask(S(Src / "link") + test::Sep + "*.dfm");
    // Links met during a walk are not entered, but a start directory that is one is read, and the
    // paths keep the link's name instead of its target's.
    EXPECT_EQ(Drain(It), V{S(Src / "link" / "a1" / "Deep.dfm")});
}

TEST_F(IteratorTree, NamesAreReadOnceWhenTheWalkReachesTheDirectory)
{
    TZRKFileIterator It(nullptr);
    // Setting the mask already reads the start directory, before any Next(). The two changes that
    // follow therefore show up only after Reset().
    It.SetFileMask(S(Src) + test::Sep + "*.dfm*");
    Touch(Src / "Late.dfm"); // after the read: not handed out
    fs::remove(Src / ".dot.dfm"); // after the read: still handed out
    EXPECT_EQ(Sorted(Drain(It)), Sorted({S(Src / ".dot.dfm"), S(Src / "Form1.dfm")}));
    It.Reset();
    EXPECT_EQ(Sorted(Drain(It)), Sorted({S(Src / "Form1.dfm"), S(Src / "Late.dfm")}));
}

TEST_F(IteratorTree, SettingDirectoryOrMaskStartsAgain)
{
    TZRKFileIterator It(nullptr);
    It.SetFileMask(S(Src) + test::Sep + "*.dfm");
    // Moves into the walk of src, so that a SetDirectory which failed to start again would go on
    // with names from there.
    It.Next();
    It.SetDirectory(S(Src / "b"));
    EXPECT_EQ(Drain(It), V{S(Src / "b" / "Form2.dfm")});
    // A mask without a path leaves the directory set before in place, here b.
    It.SetFileMask("Form2.*");
    EXPECT_EQ(Drain(It), V{S(Src / "b" / "Form2.dfm")});
}

TEST_F(IteratorTree, MissingStartDirectoryYieldsNothing)
{
    TZRKFileIterator It(nullptr);
    It.SetRecurseSubDirs(true);
    // Errors are not asked for with SetRaiseErrors, so a directory that cannot be found gives an
    // empty walk and no exception.
    It.SetDirectory(S(Tmp.Path() / "nowhere"));
    EXPECT_EQ(Drain(It), V{});
}

TEST_F(IteratorTree, IncludeDirNamesListsSubdirectoriesButNotDotEntries)
{
    TZRKFileIterator It(nullptr);
    It.SetIncludeDirNames(true);
    // "*.*" also finds names without a dot, such as a and b. The entries "." and ".." stay out,
    // while names that merely begin with a dot are listed.
    It.SetFileMask(S(Src) + test::Sep + "*.*");
    V Expected{S(Src / ".dot.dfm"), S(Src / ".hidden"), S(Src / "Form1.dfm"), S(Src / "a"), S(Src / "b"),
               S(Src / "notes.txt")};
    if (HasLink)
        Expected.push_back(S(Src / "link"));
    EXPECT_EQ(Sorted(Drain(It)), Sorted(Expected));

    It.SetRecurseSubDirs(true);
    It.SetFileMask(S(Src / "b") + test::Sep + "*.*");
    EXPECT_EQ(Drain(It), V{S(Src / "b" / "Form2.dfm")}) << "recursion unchanged";
}

class SortedDir : public testing::Test {
protected:
    void SetUp() override
    {
        // Made out of sorted order, so that creation order cannot pass for a sorted result.
        for (const char* Name : {"b.dfm", "A.dfm", "c.dfm", "a.dfm"})
            Touch(Tmp.Path() / Name);
        Dir = Tmp.Path().string();
        // On a file system that ignores case, a.dfm is A.dfm.
        const bool BothCases = std::distance(fs::directory_iterator(Dir), fs::directory_iterator()) == 4;
        // Names that differ only in case are both kept, the capital one first. Where case is
        // ignored, writing a.dfm wrote A.dfm again, leaving three files.
        for (const char* Name : {"A.dfm", "a.dfm", "b.dfm", "c.dfm"})
            if (BothCases || std::string(Name) != "a.dfm")
                SortedOrder.push_back(Dir + test::Sep + Name);
    }
    test::TTempDir Tmp;
    std::string Dir;
    V SortedOrder;
};

TEST_F(SortedDir, SortedOrdersWithoutRegardToCaseAndKeepsNamesDifferingInCase)
{
    TZRKFileIterator It(nullptr);
    It.SetSorted(true);
    It.SetFileMask(Dir + test::Sep + "*.dfm");
    EXPECT_EQ(Drain(It), SortedOrder);
}

TEST_F(SortedDir, SortedAppliesAtOnceAndOffKeepsTheOrder)
{
    TZRKFileIterator It(nullptr);
    It.SetFileMask(Dir + test::Sep + "*.dfm");
    It.SetSorted(true); // sorts the names already read
    EXPECT_EQ(Drain(It), SortedOrder);
    It.SetSorted(false);
    // The same mask again: setting it rereads the directory even though its text has not changed.
    It.SetFileMask(Dir + test::Sep + "*.dfm"); // rereads in search order
    V ReadOrder;
    for (const auto& E : fs::directory_iterator(Dir))
        ReadOrder.push_back(Dir + test::Sep + E.path().filename().string());
    EXPECT_EQ(Drain(It), ReadOrder);
}

TEST(OmitStartDirPrefix, CutsTheLengthOfTheDirectoryAsItWasSet)
{
    test::TTempDir Tmp;
    Touch(Tmp.Path() / "Form1.dfm");
    Touch(Tmp.Path() / "sub" / "Form2.dfm");
    Touch(Tmp.Path() / "one" / "a");
    const std::string Dir = Tmp.Path().string();
    // In the last case Directory is Dir plus "one" and two separators, 6 characters beyond Dir.
    // The path given out, Dir, "one" and "a" with single separators, is also 6 beyond it, so
    // nothing is left after the cut and the fixed text is expected.
    struct {
        std::string Directory;
        std::string Mask;
        bool Recurse;
        V Expected;
    } Cases[] = {
        {Dir + test::Sep, "*.dfm", true, {"Form1.dfm", J({"sub", "Form2.dfm"})}},
        {Dir, "*.dfm", true, {"Form1.dfm", J({"sub", "Form2.dfm"})}},
        // Two separators: the path given out is no longer than Directory.
        {J({Dir, "one", "", ""}), "*", false, {"ZZZZ"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Directory);
        TZRKFileIterator It(nullptr);
        It.SetOmitStartDirPrefix(true);
        It.SetRecurseSubDirs(C.Recurse);
        It.SetFileMask(C.Mask);
        // Set after the mask, since a mask without a path would otherwise leave the directory at
        // ".".
        It.SetDirectory(C.Directory);
        EXPECT_EQ(Drain(It), C.Expected);
    }

    test::TCurrentDir Cwd(Tmp.Path());
    TZRKFileIterator It(nullptr);
    It.SetOmitStartDirPrefix(true);
    It.SetFileMask("*.dfm");
    EXPECT_EQ(Drain(It), V{"Form1.dfm"}) << "Directory \".\"";
}

TEST(Components, AnOwnerFreesWhatItOwns)
{
    auto Owner = std::make_unique<rtl::TComponent>(nullptr);
    // The plain pointers are never deleted here: passing an owner to the constructor hands over
    // ownership. Each count covers direct children, so Owner counts one although two components
    // hang below it.
    auto* Child = new TZRKFileIterator(Owner.get());
    new TZRKDirIterator(Child);
    EXPECT_EQ(Owner->ComponentCount(), 1u);
    EXPECT_EQ(Child->ComponentCount(), 1u);
    Owner.reset(); // frees both; the sanitizer build catches a leak or a double free
}

} // namespace

#include <mutex>

#include "support/FaultyFileSystem.h"

namespace {

/// The faulty file system with its searches begun one at a time, for walks
/// whose directories are listed on threads of their own.
class TLockedFaultyFileSystem : public test::TFaultyFileSystem {
public:
    using test::TFaultyFileSystem::TFaultyFileSystem;
    std::unique_ptr<rtl::TDirSearch> FindFirst(const std::string& Pattern, bool AllEntries,
                                               rtl::TOsError& Error) override
    {
        // Held while a search is begun and let go on return; reading names from the returned
        // search happens outside the lock.
        std::lock_guard<std::mutex> Lock(FMutex);
        return test::TFaultyFileSystem::FindFirst(Pattern, AllEntries, Error);
    }

private:
    std::mutex FMutex;
};

// Directories listed ahead of the walk change nothing the walk gives: the
// same paths in the same order, and a directory that cannot be read fails
// at its turn, after every form before it.
TEST(IteratorListers, ListingAheadGivesTheWalkOneByOne)
{
    test::TTempDir Tmp;
    const fs::path Src = Tmp.Path() / "src";
    // Deep and wide: a walk whose next directory is often not the one last listed.
    for (int I = 0; I < 600; ++I)
        Touch(Src / ("p" + std::to_string(I % 7)) / ("q" + std::to_string(I % 11)) / ("r" + std::to_string(I % 3)) /
              ("F" + std::to_string(I) + ".dfm"));
    // Forms beside subdirectories, 40 on top of the 600 deeper ones, which makes the 640 expected
    // below. Each number gives its own file name, so none overwrites another.
    for (int I = 0; I < 40; ++I)
        Touch(Src / ("p" + std::to_string(I % 7)) / ("G" + std::to_string(I) + ".dfm"));
    // This directory exists: I = 38 leaves 3 when divided by 7 and 5 when divided by 11.
    const std::string Failing = J({Src.string(), "p3", "q5"});
    enum { Readable, FailsAtStart, FailsReading };
    for (const int Case : {Readable, FailsAtStart, FailsReading}) {
        SCOPED_TRACE(Case);
        // Each call has its own file system and iterator, so runs share just the tree on disk.
        // Paths given before a failure are kept next to its message, which lets both be compared.
        auto Walk = [&](unsigned Listers) {
            TLockedFaultyFileSystem FS(rtl::PlatformFileSystem());
            if (Case != Readable) {
                FS.FailFindIn = Failing;
                FS.FailFindReading = Case == FailsReading;
            }
            TZRKFileIterator It(nullptr, FS);
            It.SetRaiseErrors(true);
            It.SetRecurseSubDirs(true);
            // Comes before SetFileMask, because setting the mask already begins reading.
            It.SetListers(Listers);
            It.SetFileMask(J({Src.string(), "*.dfm"}));
            V Paths;
            std::string Failure;
            try {
                for (std::string P = It.Next(); !P.empty(); P = It.Next())
                    Paths.push_back(P);
            } catch (const rtl::EInOutError& E) {
                Failure = E.Message();
            }
            return std::make_pair(Paths, Failure);
        };
        const auto One = Walk(0);
        if (Case == Readable) {
            EXPECT_EQ(One.first.size(), 640u);
            EXPECT_EQ(One.second, "");
        } else {
            // The failure has to fall inside the walk; with no path before it or none lost after
            // it, the comparison below would show little.
            EXPECT_GT(One.first.size(), 0u);
            EXPECT_LT(One.first.size(), 640u);
            EXPECT_NE(One.second.find(Failing), std::string::npos) << One.second;
        }
        for (const unsigned Listers : {2u, 6u}) {
            SCOPED_TRACE(Listers);
            const auto Ahead = Walk(Listers);
            // Compared unsorted, so a path that overtakes another fails the test.
            EXPECT_EQ(Ahead.first, One.first);
            EXPECT_EQ(Ahead.second, One.second);
        }
    }
}

} // namespace
