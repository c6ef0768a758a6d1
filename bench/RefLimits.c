/* Minimal references for what the machine allows, walking a tree for *.dfm:
 *   RefLimits read  <dir>                 open, read whole, close each form
 *   RefLimits each  <dir> [nobackup]      read, filter, write a temporary file,
 *                                         fsync it, link the backup, rename (fsync per file)
 *   RefLimits group <dir> [nobackup]      the same with the flushes grouped (fsync each
 *                                         temporary file, link, syncfs, rename, syncfs)
 *   RefLimits syncfs <dir> [nobackup]     grouped with one syncfs: write the group's
 *                                         temporary files, link, syncfs, rename all
 *   RefLimits lastsync <dir> [nobackup]   syncfs, and one more syncfs after the last
 *                                         group's renames, which makes them durable too
 *   RefLimits pread <dir>                 the read limit with one reader per core
 * The filter is the program's: lines end at CR LF, CR or LF; a line goes when,
 * trimmed of bytes up to 0x20, it begins with one of the four prefixes in any case;
 * the lines kept end in CR LF, or in LF when the form has LF and no CR. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { Read, Each, Group, SyncFs, ParallelRead, LastSync };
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
    const int Lf = !memchr(T, '\r', N) && memchr(T, '\n', N);
    if (OutCap < N + N / 16 + 2) { OutCap = N + N / 16 + 2; Out = realloc(Out, OutCap); }
    while (P < E) {
        const char *L = P;
        while (P < E && *P != '\r' && *P != '\n') P++;
        if (Matches(L, P)) Changed = 1;
        else {
            if (O + (size_t)(P - L) + 2 > OutCap) { OutCap = 2 * (O + (size_t)(P - L) + 2); Out = realloc(Out, OutCap); }
            memcpy(Out + O, L, (size_t)(P - L)); O += (size_t)(P - L);
            if (!Lf) Out[O++] = '\r';
            Out[O++] = '\n';
        }
        if (P < E) { if (*P == '\r' && P + 1 < E && P[1] == '\n') P++; P++; }
    }
    return Changed ? (long)O : -1;
}

static void Finish(struct Pending *F)
{
    if (!NoBackup && link(F->Path, F->Backup) != 0) { perror("link"); exit(1); }
    if (rename(F->Temp, F->Path) != 0) { perror("rename"); exit(1); }
}

static void Flush(void)
{
    for (int I = 0; I < GroupCount; I++) { if (Mode == Group) fsync(Group_[I].Fd); close(Group_[I].Fd); }
    int D = open(".", O_RDONLY);
    if (!NoBackup) for (int I = 0; I < GroupCount; I++) if (link(Group_[I].Path, Group_[I].Backup) != 0) { perror("link"); exit(1); }
    syncfs(D);
    for (int I = 0; I < GroupCount; I++) rename(Group_[I].Temp, Group_[I].Path);
    if (Mode == Group) syncfs(D);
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
    struct Pending *F = Mode != Each ? &Group_[GroupCount++] : &Group_[0];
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

/* The parallel read limit: a queue of directories, one reader per core, each
 * reading the directories it takes and the forms in them. */
static struct {
    pthread_mutex_t Lock;
    pthread_cond_t Changed;
    char **Dirs;
    size_t Count, Cap;
    int Busy;
} Queue = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, NULL, 0, 0, 0};

static void Push(const char *Dir)
{
    pthread_mutex_lock(&Queue.Lock);
    if (Queue.Count == Queue.Cap) { Queue.Cap = Queue.Cap ? 2 * Queue.Cap : 256; Queue.Dirs = realloc(Queue.Dirs, Queue.Cap * sizeof *Queue.Dirs); }
    Queue.Dirs[Queue.Count++] = strdup(Dir);
    pthread_cond_signal(&Queue.Changed);
    pthread_mutex_unlock(&Queue.Lock);
}

static void *Reader(void *Arg)
{
    char *Own = NULL, Path[4096];
    size_t OwnCap = 0;
    (void)Arg;
    for (;;) {
        pthread_mutex_lock(&Queue.Lock);
        while (Queue.Count == 0 && Queue.Busy > 0) pthread_cond_wait(&Queue.Changed, &Queue.Lock);
        if (Queue.Count == 0) { pthread_cond_broadcast(&Queue.Changed); pthread_mutex_unlock(&Queue.Lock); break; }
        char *Dir = Queue.Dirs[--Queue.Count];
        Queue.Busy++;
        pthread_mutex_unlock(&Queue.Lock);
        DIR *D = opendir(Dir);
        struct dirent *E;
        while (D && (E = readdir(D))) {
            if (E->d_name[0] == '.') continue;
            snprintf(Path, sizeof Path, "%s/%s", Dir, E->d_name);
            if (E->d_type == DT_DIR) { Push(Path); continue; }
            if (fnmatch("*.dfm", E->d_name, FNM_CASEFOLD) != 0) continue;
            int Fd = open(Path, O_RDONLY);
            struct stat St;
            if (Fd < 0 || fstat(Fd, &St) != 0) { perror(Path); exit(1); }
            if (OwnCap < (size_t)St.st_size + 1) { OwnCap = (size_t)St.st_size + 1; Own = realloc(Own, OwnCap); }
            if (read(Fd, Own, OwnCap) < 0) { perror(Path); exit(1); }
            close(Fd);
        }
        if (D) closedir(D);
        free(Dir);
        pthread_mutex_lock(&Queue.Lock);
        if (--Queue.Busy == 0 && Queue.Count == 0) pthread_cond_broadcast(&Queue.Changed);
        pthread_mutex_unlock(&Queue.Lock);
    }
    free(Own);
    return NULL;
}

static void ReadInParallel(const char *Root)
{
    long N = sysconf(_SC_NPROCESSORS_ONLN);
    if (N < 1) N = 1;
    pthread_t *T = calloc((size_t)N, sizeof *T);
    Push(Root);
    for (long I = 0; I < N; I++) pthread_create(&T[I], NULL, Reader, NULL);
    for (long I = 0; I < N; I++) pthread_join(T[I], NULL);
    free(T);
    free(Queue.Dirs);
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
    static const char *Modes[] = {"read", "each", "group", "syncfs", "pread", "lastsync"};
    Mode = -1;
    for (int I = 0; argc >= 3 && I < 6; I++) if (!strcmp(argv[1], Modes[I])) Mode = I;
    if (Mode < 0) { fprintf(stderr, "usage: RefLimits read|each|group|syncfs|pread|lastsync <dir> [nobackup]\n"); return 2; }
    const int Last = Mode == LastSync;
    if (Last) Mode = SyncFs;
    NoBackup = argc > 3 && !strcmp(argv[3], "nobackup");
    if (Mode == ParallelRead) { ReadInParallel(argv[2]); return 0; }
    Walk(argv[2]);
    if ((Mode == Group || Mode == SyncFs) && GroupCount) Flush();
    if (Last) { int D = open(".", O_RDONLY); syncfs(D); close(D); }
    return 0;
}
