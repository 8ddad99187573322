/* The limit copier of bench/spanbench.py: the fastest plain copy we know of
 * that produces given bytes in given files, against which Span and UnSpan are
 * measured. It does nothing else: no records are read, no progress is told.
 *
 *   qzs_bench_limit_copy [-b BYTES] [-n BUFFERS] [-a read|write|copy] [-s]
 *                        SEGMENT... -- OUTPUT...
 *
 * The bytes to write are the concatenation of the SEGMENTs:
 *   x:HEX               the bytes given in hexadecimal (the span marker)
 *   FILE                the whole file
 *   FILE:OFFSET:LENGTH  LENGTH bytes of FILE from OFFSET
 * They are cut into the OUTPUT files in turn, each "NAME:SIZE" (SIZE bytes)
 * or, for the last, "NAME" (all that is left). An output file is created (or
 * emptied), written and closed: open, write and close are its only calls.
 * With -s, as Span and UnSpan leave their files by default, each is also
 * flushed to its medium before it is closed (fsync), and the directory that
 * holds the last one once at the end.
 *
 * Two threads: this one reads buffers of BYTES (default 1 MiB) into a ring of
 * BUFFERS (default 2), the other writes them out, so that reading and writing
 * overlap. A buffer never spans two output files.
 *
 * Where a byte lies within its memory page matters to the kernel's copies:
 * a read into (or a write from) a buffer whose address differs from the file
 * position in its low bits can cost several times more. When the output's
 * positions are not those of the input (the span marker shifts the whole
 * source by 4 bytes), one of the two calls must pay, or a copy in memory:
 *   -a read   buffers placed for the reads (the writes are misaligned)
 *   -a write  buffers placed for the writes (the reads are misaligned)
 *   -a copy   reads placed for the reads, then a memcpy into a second
 *             buffer placed for the writes (what zipspan does)
 * bench/spanbench.py takes the fastest of them as the limit.
 *
 * Exit status 0 when every byte was written, 1 on any failure (with a
 * message), 2 on a usage error. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define PAGE 4096u

enum Align { kAlignRead, kAlignWrite, kAlignCopy };

struct Segment {
    int fd;                /* -1: literal bytes */
    const uint8_t* bytes;  /* literal bytes */
    int64_t offset;
    int64_t length;
};

struct Output {
    const char* name;
    int64_t size; /* -1: the rest */
};

/* One buffer of the ring: filled by the reader, written by the writer. */
struct Slot {
    uint8_t* memory; /* the allocation, BYTES + 2 pages */
    uint8_t* data;   /* where the bytes start */
    size_t count;
    int output;  /* which output file they belong to; -1: the end */
    int full;
};

static struct Slot* slots;
static int slotCount = 2;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static struct Output* outputs;
static int outputCount;
static int flushEach; /* -s */

static void Fail(const char* what, const char* name) {
    fprintf(stderr, "qzs_bench_limit_copy: %s%s%s: %s\n", what, name ? " " : "", name ? name : "",
            strerror(errno));
    exit(1);
}

static void Usage(const char* why) {
    fprintf(stderr, "qzs_bench_limit_copy: %s\n"
                    "usage: qzs_bench_limit_copy [-b BYTES] [-n BUFFERS] [-a read|write|copy] [-s] "
                    "SEGMENT... -- OUTPUT...\n", why);
    exit(2);
}

static int64_t Number(const char* text, const char* what) {
    char* end = NULL;
    errno = 0;
    const long long value = strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0) Usage(what);
    return value;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static struct Segment ParseSegment(char* text) {
    struct Segment s = {-1, NULL, 0, 0};
    if (strncmp(text, "x:", 2) == 0) {
        const size_t digits = strlen(text + 2);
        uint8_t* bytes = malloc(digits / 2 + 1);
        if (bytes == NULL || digits % 2 != 0) Usage("a literal segment needs pairs of hex digits");
        for (size_t i = 0; i < digits / 2; ++i) {
            const int hi = HexDigit(text[2 + 2 * i]), lo = HexDigit(text[3 + 2 * i]);
            if (hi < 0 || lo < 0) Usage("a literal segment needs pairs of hex digits");
            bytes[i] = (uint8_t)(hi * 16 + lo);
        }
        s.bytes = bytes;
        s.length = (int64_t)(digits / 2);
        return s;
    }
    /* FILE or FILE:OFFSET:LENGTH (a name may itself hold colons). */
    char* lengthText = strrchr(text, ':');
    char* offsetText = NULL;
    if (lengthText != NULL) {
        *lengthText = '\0';
        offsetText = strrchr(text, ':');
        if (offsetText == NULL) {
            *lengthText = ':';
            lengthText = NULL;
        } else {
            *offsetText++ = '\0';
            ++lengthText;
        }
    }
    s.fd = open(text, O_RDONLY | O_CLOEXEC);
    if (s.fd < 0) Fail("cannot open", text);
    if (lengthText != NULL) {
        s.offset = Number(offsetText, "bad segment offset");
        s.length = Number(lengthText, "bad segment length");
    } else {
        struct stat st;
        if (fstat(s.fd, &st) != 0) Fail("cannot stat", text);
        s.length = st.st_size;
    }
    return s;
}

static struct Output ParseOutput(char* text) {
    struct Output o = {text, -1};
    char* sizeText = strrchr(text, ':');
    if (sizeText != NULL) {
        *sizeText++ = '\0';
        o.size = Number(sizeText, "bad output size");
    }
    return o;
}

/* Flushes the directory that holds name, so that its entry lasts too. */
static void FlushDirectoryOf(const char* name) {
    const char* slash = strrchr(name, '/');
    char* directory = strdup(slash == NULL ? "." : name);
    if (directory == NULL) Fail("out of memory", NULL);
    if (slash != NULL) directory[slash == name ? 1 : slash - name] = '\0';
    const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) Fail("cannot flush the directory", directory);
    close(fd);
    free(directory);
}

/* The writer thread: every full slot in ring order, into its output file. */
static void* Writer(void* unused) {
    (void)unused;
    int fd = -1;
    int current = -1; /* the output that fd writes */
    for (int at = 0;; at = (at + 1) % slotCount) {
        struct Slot* slot = &slots[at];
        pthread_mutex_lock(&lock);
        while (!slot->full) pthread_cond_wait(&changed, &lock);
        pthread_mutex_unlock(&lock);
        if (slot->output != current) {
            if (fd >= 0 && flushEach && fsync(fd) != 0) Fail("cannot flush", outputs[current].name);
            if (fd >= 0 && close(fd) != 0) Fail("cannot close", outputs[current].name);
            if (fd >= 0 && flushEach && slot->output < 0) FlushDirectoryOf(outputs[current].name);
            fd = -1;
            current = slot->output;
            if (current >= 0) {
                fd = open(outputs[current].name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0) Fail("cannot create", outputs[current].name);
            }
        }
        if (current < 0) return NULL;
        for (size_t done = 0; done < slot->count;) {
            const ssize_t put = write(fd, slot->data + done, slot->count - done);
            if (put <= 0) Fail("cannot write", outputs[current].name);
            done += (size_t)put;
        }
        pthread_mutex_lock(&lock);
        slot->full = 0;
        pthread_cond_broadcast(&changed);
        pthread_mutex_unlock(&lock);
    }
}

/* Fills count bytes at into from the segments, from stream position at. */
static void ReadStream(struct Segment* segs, int segCount, int64_t at, uint8_t* into, size_t count) {
    int64_t base = 0;
    for (int i = 0; i < segCount && count > 0; ++i) {
        const struct Segment* s = &segs[i];
        if (at >= base + s->length) {
            base += s->length;
            continue;
        }
        const int64_t within = at - base;
        size_t take = (size_t)(s->length - within);
        if (take > count) take = count;
        if (s->fd < 0) {
            memcpy(into, s->bytes + within, take);
        } else {
            for (size_t done = 0; done < take;) {
                const ssize_t got = pread(s->fd, into + done, take - done, s->offset + within + (int64_t)done);
                if (got <= 0) {
                    if (got == 0) errno = EIO;
                    Fail("cannot read a segment", NULL);
                }
                done += (size_t)got;
            }
        }
        into += take;
        count -= take;
        at += (int64_t)take;
        base += s->length;
    }
}

/* The file offset of stream position at, in its segment (for placing a
 * read), or -1 when at is in a literal segment. */
static int64_t FileOffsetOf(const struct Segment* segs, int segCount, int64_t at) {
    int64_t base = 0;
    for (int i = 0; i < segCount; ++i) {
        if (at < base + segs[i].length) return segs[i].fd < 0 ? -1 : segs[i].offset + (at - base);
        base += segs[i].length;
    }
    return -1;
}

int main(int argc, char** argv) {
    size_t bufferSize = 1u << 20;
    enum Align align = kAlignRead;
    int opt;
    while ((opt = getopt(argc, argv, "+b:n:a:s")) != -1) {
        if (opt == 's') {
            flushEach = 1;
        } else if (opt == 'b') {
            bufferSize = (size_t)Number(optarg, "bad buffer size");
        } else if (opt == 'n') {
            slotCount = (int)Number(optarg, "bad buffer count");
        } else if (opt == 'a') {
            if (strcmp(optarg, "read") == 0) align = kAlignRead;
            else if (strcmp(optarg, "write") == 0) align = kAlignWrite;
            else if (strcmp(optarg, "copy") == 0) align = kAlignCopy;
            else Usage("-a takes read, write or copy");
        } else {
            Usage("unknown option");
        }
    }
    if (bufferSize < PAGE || slotCount < 1) Usage("buffers must be at least a page, and at least one");
    bufferSize = (bufferSize + PAGE - 1) / PAGE * PAGE;

    int segCount = 0;
    struct Segment* segs = calloc((size_t)argc, sizeof *segs);
    outputs = calloc((size_t)argc, sizeof *outputs);
    if (segs == NULL || outputs == NULL) Fail("out of memory", NULL);
    int i = optind;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) segs[segCount++] = ParseSegment(argv[i]);
    if (i == argc) Usage("no -- before the outputs");
    for (++i; i < argc; ++i) outputs[outputCount++] = ParseOutput(argv[i]);
    if (segCount == 0 || outputCount == 0) Usage("give at least one segment and one output");

    int64_t total = 0;
    for (int s = 0; s < segCount; ++s) total += segs[s].length;
    int64_t assigned = 0;
    for (int o = 0; o < outputCount; ++o) {
        if (outputs[o].size < 0) {
            if (o != outputCount - 1) Usage("only the last output may leave its size out");
            outputs[o].size = total - assigned;
        }
        assigned += outputs[o].size;
    }
    if (assigned != total) {
        fprintf(stderr, "qzs_bench_limit_copy: the outputs take %lld bytes, the segments hold %lld\n",
                (long long)assigned, (long long)total);
        return 2;
    }

    slots = calloc((size_t)slotCount, sizeof *slots);
    uint8_t* staging = NULL; /* -a copy: where the reads land */
    if (slots == NULL) Fail("out of memory", NULL);
    for (int s = 0; s < slotCount; ++s) {
        slots[s].memory = aligned_alloc(PAGE, bufferSize + 2 * PAGE);
        if (slots[s].memory == NULL) Fail("out of memory", NULL);
    }
    if (align == kAlignCopy) {
        staging = aligned_alloc(PAGE, bufferSize + 2 * PAGE);
        if (staging == NULL) Fail("out of memory", NULL);
    }

    pthread_t writer;
    if (pthread_create(&writer, NULL, Writer, NULL) != 0) Fail("cannot start the writer", NULL);

    int64_t at = 0;        /* stream position */
    int output = 0;        /* the output file at that position */
    int64_t outputAt = 0;  /* position within it */
    int sentEmpty = 0;     /* an empty output has had its slot */
    for (int next = 0;; next = (next + 1) % slotCount) {
        struct Slot* slot = &slots[next];
        pthread_mutex_lock(&lock);
        while (slot->full) pthread_cond_wait(&changed, &lock);
        pthread_mutex_unlock(&lock);

        /* On to the next output once this one is full; an empty one still
         * gets a slot of its own, so that it is created. */
        while (output < outputCount && outputAt == outputs[output].size && (outputAt > 0 || sentEmpty)) {
            ++output;
            outputAt = 0;
            sentEmpty = 0;
        }
        if (output == outputCount) {
            slot->output = -1;
            slot->count = 0;
        } else {
            size_t count = bufferSize;
            if ((int64_t)count > outputs[output].size - outputAt) count = (size_t)(outputs[output].size - outputAt);
            /* The phase of the buffer's first byte: that of the first file
             * byte read into it, counted back to the buffer's start, or that
             * of the output position. */
            size_t readPhase = 0;
            for (int64_t k = 0; k < (int64_t)count; ++k) {
                const int64_t fileAt = FileOffsetOf(segs, segCount, at + k);
                if (fileAt >= 0) {
                    readPhase = (size_t)((fileAt - k) % PAGE + PAGE) % PAGE;
                    break;
                }
                if (k > 16) break; /* literal segments are short */
            }
            const size_t writePhase = (size_t)(outputAt % PAGE);
            if (align == kAlignCopy) {
                uint8_t* landed = staging + readPhase;
                ReadStream(segs, segCount, at, landed, count);
                slot->data = slot->memory + writePhase;
                memcpy(slot->data, landed, count);
            } else {
                slot->data = slot->memory + (align == kAlignRead ? readPhase : writePhase);
                ReadStream(segs, segCount, at, slot->data, count);
            }
            slot->count = count;
            slot->output = output;
            sentEmpty = count == 0;
            at += (int64_t)count;
            outputAt += (int64_t)count;
        }
        pthread_mutex_lock(&lock);
        slot->full = 1;
        pthread_cond_broadcast(&changed);
        pthread_mutex_unlock(&lock);
        if (slot->output < 0) break;
    }
    pthread_join(writer, NULL);
    for (int s = 0; s < segCount; ++s) {
        if (segs[s].fd >= 0) close(segs[s].fd);
        free((void*)segs[s].bytes);
    }
    for (int s = 0; s < slotCount; ++s) free(slots[s].memory);
    free(staging);
    free(slots);
    free(segs);
    free(outputs);
    return 0;
}
