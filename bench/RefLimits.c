/* Minimal references for what the machine allows, walking a tree for *.dfm:
 *   RefLimits read  <dir>                 open, read whole, close each form
 *   RefLimits each  <dir> [nobackup]      read, filter, write a temporary file,
 *                                         fsync it, link the backup, rename (fsync per file)
 *   RefLimits group <dir> [nobackup]      the same with the flushes grouped
 * The filter is the program's: lines end at CR LF, CR or LF; a line goes when,
 * trimmed of bytes up to 0x20, it begins with one of the four prefixes in any case. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { Read, Each, Group };
static int Mode, NoBackup;
static char *Buf, *Out;
static size_t BufCap, OutCap;

struct Pending { char Path[4096], Temp[4200], Backup[4200]; int Fd; };
static struct Pending Group_[256];
static int GroupCount;

static int Matches(const char *B, const char *E)
{
    static const char *P[] = {"EXPLICITLEFT = ", "EXPLICITTOP = ", "EXPLICITWIDTH = ", "EXPLICITHEIGHT = "};
    while (B < E && (unsigned char)*B <= 0x20) B++;
    while (E > B && (unsigned char)E[-1] <= 0x20) E--;
    if (B == E || (*B != 'E' && *B != 'e')) return 0;
    for (int I = 0; I < 4; I++) {
        size_t N = strlen(P[I]), J = 0;
        if ((size_t)(E - B) < N) continue;
        while (J < N && ((B[J] >= 'a' && B[J] <= 'z') ? B[J] - 32 : B[J]) == P[I][J]) J++;
        if (J == N) return 1;
    }
    return 0;
}

/* Returns the new length, or -1 when no line goes. */
static long Filter(const char *T, size_t N)
{
    int Changed = 0;
    size_t O = 0;
    const char *P = T, *E = T + N;
    if (OutCap < N + N / 16 + 2) { OutCap = N + N / 16 + 2; Out = realloc(Out, OutCap); }
    while (P < E) {
        const char *L = P;
        while (P < E && *P != '\r' && *P != '\n') P++;
        if (Matches(L, P)) Changed = 1;
        else {
            if (O + (size_t)(P - L) + 2 > OutCap) { OutCap = 2 * (O + (size_t)(P - L) + 2); Out = realloc(Out, OutCap); }
            memcpy(Out + O, L, (size_t)(P - L)); O += (size_t)(P - L); Out[O++] = '\r'; Out[O++] = '\n';
        }
        if (P < E) { if (*P == '\r' && P + 1 < E && P[1] == '\n') P++; P++; }
    }
    return Changed ? (long)O : -1;
}

static void Finish(struct Pending *F)
{
    if (!NoBackup) link(F->Path, F->Backup);
    if (rename(F->Temp, F->Path) != 0) { perror("rename"); exit(1); }
}

static void Flush(void)
{
    for (int I = 0; I < GroupCount; I++) { fsync(Group_[I].Fd); close(Group_[I].Fd); }
    int D = open(".", O_RDONLY);
    if (!NoBackup) for (int I = 0; I < GroupCount; I++) link(Group_[I].Path, Group_[I].Backup);
    syncfs(D);
    for (int I = 0; I < GroupCount; I++) rename(Group_[I].Temp, Group_[I].Path);
    syncfs(D);
    close(D);
    GroupCount = 0;
}

static void Form(const char *Path)
{
    int Fd = open(Path, O_RDONLY);
    struct stat St;
    if (Fd < 0 || fstat(Fd, &St) != 0) { perror(Path); exit(1); }
    if (BufCap < (size_t)St.st_size + 1) { BufCap = (size_t)St.st_size + 1; Buf = realloc(Buf, BufCap); }
    ssize_t N = read(Fd, Buf, BufCap);
    close(Fd);
    if (Mode == Read || N < 0) return;
    if (N >= 4 && memcmp(Buf, "TPF0", 4) == 0) return;
    long O = Filter(Buf, (size_t)N);
    if (O < 0) return;
    struct Pending *F = Mode == Group ? &Group_[GroupCount++] : &Group_[0];
    snprintf(F->Path, sizeof F->Path, "%s", Path);
    snprintf(F->Temp, sizeof F->Temp, "%s.tmp", Path);
    snprintf(F->Backup, sizeof F->Backup, "%s.preconvert", Path);
    F->Fd = open(F->Temp, O_WRONLY | O_CREAT | O_EXCL, St.st_mode & 07777);
    if (F->Fd < 0 || write(F->Fd, Out, (size_t)O) != O) { perror("write"); exit(1); }
    if (Mode == Each) {
        fsync(F->Fd); close(F->Fd);
        char Dir[4096]; snprintf(Dir, sizeof Dir, "%s", Path); *strrchr(Dir, '/') = 0;
        Finish(F);
        int D = open(Dir, O_RDONLY); fsync(D); close(D);
    } else if (GroupCount == 256)
        Flush();
}

static void Walk(const char *Dir)
{
    DIR *D = opendir(Dir);
    if (!D) return;
    struct dirent *E;
    char Path[4096];
    while ((E = readdir(D))) {
        if (E->d_name[0] == '.') continue;
        snprintf(Path, sizeof Path, "%s/%s", Dir, E->d_name);
        if (E->d_type == DT_DIR) Walk(Path);
        else if (fnmatch("*.dfm", E->d_name, FNM_CASEFOLD) == 0) Form(Path);
    }
    closedir(D);
}

int main(int argc, char **argv)
{
    if (argc < 3) { fprintf(stderr, "usage: RefLimits read|each|group <dir> [nobackup]\n"); return 2; }
    Mode = !strcmp(argv[1], "read") ? Read : !strcmp(argv[1], "each") ? Each : Group;
    NoBackup = argc > 3 && !strcmp(argv[3], "nobackup");
    Walk(argv[2]);
    if (Mode == Group && GroupCount) Flush();
    return 0;
}
