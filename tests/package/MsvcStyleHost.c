/*
 * A host compiled as MSVC compiles (clang --target=i686-pc-windows-msvc) and
 * linked as MSVC links (lld-link /SAFESEH) against QuirnZipSpan.lib from the
 * Windows ZIP. It has no C runtime, only kernel32, so that no MSVC library
 * is needed to build it. Run in a directory that holds source.zip, it spans
 * it into set001.zip, set002.zip, ... of 64 KiB, finds the last volume with
 * IsLast, and joins the set into joined.zip; its stdcall callbacks count the
 * progress. Exit status 0 when every call did what it should.
 */
#include "QuirnZipSpan.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) unsigned long __stdcall GetFileAttributesA(const char *path);
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *bytes, unsigned long count,
                                              unsigned long *written, void *overlapped);

static void Print(const char *text)
{
    unsigned long length = 0, written = 0;
    while (text[length] != 0) ++length;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

static void Fail(const char *why)
{
    Print("msvc-style host: ");
    Print(why);
    Print("\r\n");
    ExitProcess(1);
}

static int32_t g_pieces = 0;
static int32_t g_ends = 0;

static void QZS_CALL OnProgress(int32_t code, const char *text, int32_t number, uint8_t *cancel)
{
    (void)text;
    (void)number;
    (void)cancel;
    if (code == QZS_PROGRESS_BYTES) ++g_pieces;
    if (code == QZS_PROGRESS_END) ++g_ends;
}

static void QZS_CALL OnMessage(int32_t code, const char *text)
{
    if (code != 0) {
        Print("error: ");
        Print(text ? text : "");
        Print("\r\n");
    }
}

static void Name(char *out, int volume) /* set001.zip */
{
    const char *stem = "set";
    int i = 0;
    while (stem[i] != 0) { out[i] = stem[i]; ++i; }
    out[i++] = (char)('0' + volume / 100 % 10);
    out[i++] = (char)('0' + volume / 10 % 10);
    out[i++] = (char)('0' + volume % 10);
    out[i++] = '.'; out[i++] = 'z'; out[i++] = 'i'; out[i++] = 'p'; out[i] = 0;
}

void __stdcall HostMain(void)
{
    const uint8_t off = 0;
    const int32_t volumeSize = 65536;
    char last[16];
    int volumes = 0;

    SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &off);
    SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &volumeSize);
    SetCallback(QZS_CALLBACK_PROGRESS, (void *)OnProgress);
    SetCallback(QZS_CALLBACK_MESSAGE, (void *)OnMessage);

    if (IsLast("source.zip") != 1) Fail("IsLast does not see the end of source.zip");
    if (Span("source.zip", "set.zip") != QZS_RESULT_OK) Fail("Span failed");
    for (int volume = 1; volume < 1000; ++volume) {
        char name[16];
        Name(name, volume);
        if (GetFileAttributesA(name) == 0xFFFFFFFFul) break;
        for (int i = 0; i < 16; ++i) last[i] = name[i];
        volumes = volume;
    }
    if (volumes < 2) Fail("Span made fewer than two volumes");
    if (IsLast(last) != 1) Fail("IsLast does not see the end of the set in its last volume");
    if (IsLast("set001.zip") != 0) Fail("IsLast sees the end of the set in its first volume");
    if (UnSpan(last, "joined.zip") != QZS_RESULT_OK) Fail("UnSpan failed");
    if (g_pieces == 0 || g_ends != 2) Fail("the progress callback missed pieces or the ends");
    Print("msvc-style host: spanned, found the last volume, joined\r\n");
    ExitProcess(0);
}
