/*
 * span_and_join: a minimal host of QuirnZipSpan.
 *
 * It spans a ZIP archive into numbered volume files of at most a given
 * size, finds the last volume of the set, joins the set back into one
 * archive, and checks that the joined archive is the very archive it
 * started from. It prints the progress of both operations as it goes.
 * Its numbers are 64-bit (the progress callback of kind 4 and the volume
 * size of property 7), so archives and volumes beyond 2 GiB are counted
 * right.
 *
 *   span_and_join ARCHIVE.zip VOLUMES.zip JOINED.zip [MAX_VOLUME_BYTES]
 *
 * VOLUMES.zip names the set: its volumes are VOLUMES001.zip,
 * VOLUMES002.zip, ... (on a fixed drive; a removable drive gets one volume
 * per disk, each named VOLUMES.zip, and questions to change disks). This
 * host answers every question with Cancel, so it never overwrites a file:
 * remove the volumes and JOINED.zip of an earlier run first.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QuirnZipSpan.h"

/* ---- Callbacks: called on this thread, from inside Span and UnSpan ---- */

static const char *g_operation = "";
static int64_t g_total = 0; /* bytes the operation moves */
static int64_t g_done = 0;
static int g_shown = -1; /* the last percentage printed */

static void QZS_CALL OnProgress(int32_t code, const char *text, int64_t number, uint8_t *cancel)
{
    (void)text;
    (void)cancel; /* setting *cancel to 1 would stop the operation */
    switch (code) {
    case QZS_PROGRESS_TOTAL_BYTES:
        g_total = number;
        g_done = 0;
        g_shown = -1;
        break;
    case QZS_PROGRESS_BYTES:
        g_done += number;
        if (g_total > 0) {
            int percent = (int)(g_done * 100 / g_total);
            if (percent / 10 != g_shown / 10) { /* a line every ten percent */
                printf("%s: %3d%% (%lld of %lld bytes)\n", g_operation, percent,
                       (long long)g_done, (long long)g_total);
                g_shown = percent;
            }
        }
        break;
    case QZS_PROGRESS_END:
        printf("%s: done\n", g_operation);
        break;
    default:
        break;
    }
    fflush(stdout);
}

/* Code 0 is a status text ("Copying: ..."); any other code is an error. */
static void QZS_CALL OnMessage(int32_t code, const char *text)
{
    if (code != 0) {
        fprintf(stderr, "%s: error %d: %s\n", g_operation, (int)code, text ? text : "");
    }
}

static int32_t QZS_CALL OnPrompt(int32_t kind, int32_t number, int32_t total, const char *text)
{
    fprintf(stderr, "%s: question %d (volume %d of %d, %s): answered Cancel\n", g_operation,
            (int)kind, (int)number, (int)total, text ? text : "-");
    return QZS_ANSWER_CANCEL;
}

/* ---- Files ---------------------------------------------------------------- */

/* VOLUMES.zip -> VOLUMES007.zip: the number goes before the extension. */
static void VolumeName(char *out, size_t size, const char *set, int volume)
{
    const char *slash = strrchr(set, '/');
    const char *backslash = strrchr(set, '\\');
    const char *name = slash > backslash ? slash : backslash;
    const char *dot = strrchr(name ? name : set, '.');
    int stem = dot ? (int)(dot - set) : (int)strlen(set);
    snprintf(out, size, "%.*s%03d%s", stem, set, volume, dot ? dot : "");
}

static int FileExists(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (f == NULL) return 0;
    fclose(f);
    return 1;
}

/* 1 when both files hold the same bytes. */
static int SameBytes(const char *a, const char *b)
{
    FILE *fa = fopen(a, "rb");
    FILE *fb = fopen(b, "rb");
    int same = fa != NULL && fb != NULL;
    while (same) {
        int ca = getc(fa);
        int cb = getc(fb);
        if (ca != cb) same = 0;
        if (ca == EOF || cb == EOF) break;
    }
    if (fa) fclose(fa);
    if (fb) fclose(fb);
    return same;
}

/* ---- The host ------------------------------------------------------------- */

int main(int argc, char **argv)
{
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: %s ARCHIVE.zip VOLUMES.zip JOINED.zip [MAX_VOLUME_BYTES]\n", argv[0]);
        return 2;
    }
    const char *archive = argv[1];
    const char *set = argv[2];
    const char *joined = argv[3];
    int64_t maxVolume = argc == 5 ? (int64_t)strtoll(argv[4], NULL, 10) : 1457664;

    /* Settings: questions to OnPrompt rather than to message boxes, and
     * volumes of at most maxVolume bytes. Values are passed by address. */
    uint8_t messageBoxes = 0;
    SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &messageBoxes);
    SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE_64, &maxVolume);
    SetCallback(QZS_CALLBACK_PROGRESS_64, (void *)OnProgress);
    SetCallback(QZS_CALLBACK_MESSAGE, (void *)OnMessage);
    SetCallback(QZS_CALLBACK_PROMPT, (void *)OnPrompt);

    g_operation = "span";
    int32_t result = Span(archive, set);
    if (result != QZS_RESULT_OK) {
        fprintf(stderr, "span: failed with %d\n", (int)result);
        return 1;
    }

    /* The set ends at the highest-numbered volume, which holds the end of
     * the archive. */
    char last[4096] = "";
    int volumes = 0;
    for (int volume = 1; volume <= 999; ++volume) {
        char name[sizeof last];
        VolumeName(name, sizeof name, set, volume);
        if (!FileExists(name)) break;
        memcpy(last, name, sizeof last);
        volumes = volume;
    }
    if (volumes == 0 || !IsLast(last)) {
        fprintf(stderr, "span: no volume of %s ends the archive\n", set);
        return 1;
    }
    printf("span: %d volume(s), the last is %s\n", volumes, last);

    g_operation = "unspan";
    result = UnSpan(last, joined);
    if (result != QZS_RESULT_OK) {
        fprintf(stderr, "unspan: failed with %d\n", (int)result);
        return 1;
    }
    if (!SameBytes(archive, joined)) {
        fprintf(stderr, "unspan: %s differs from %s\n", joined, archive);
        return 1;
    }
    printf("unspan: %s is identical to %s\n", joined, archive);
    return 0;
}
