/*
 * QuirnZipSpan: spread one ZIP archive over removable disks or numbered
 * volume files, join such a set back into one archive, check an archive or
 * a set entry by entry, and tell whether a file holds the end of a ZIP
 * archive.
 *
 * This is everything a host needs to drive the library. All calls are
 * synchronous on the caller's thread; callbacks are called from inside the
 * export call on that same thread. Calls must not overlap. Those that do are
 * refused, so that nothing is corrupted: Span or UnSpan called from inside a
 * callback returns -7 with message 420, and a call from another thread while
 * Span, UnSpan or IsLast runs is refused with message 421 (Span and UnSpan
 * return -7, IsLast 0, SetProperty changes nothing). No progress event comes
 * with a refusal. From inside a callback, IsLast answers as usual, and
 * SetProperty and SetCallback take effect at once; SetCallback works from any
 * thread at any time. On Linux, a child process forked while an operation
 * runs finds the library idle, with the host's settings.
 *
 * Texts are zero-terminated 8-bit strings (the ANSI code page on Windows).
 * Strings handed to a callback are valid only during that call.
 */
#ifndef QUIRNZIPSPAN_H
#define QUIRNZIPSPAN_H

#include <stdint.h>

#if defined(_WIN32)
#define QZS_CALL __stdcall
#else
#define QZS_CALL
#endif

#if defined(_WIN32) && defined(QZS_BUILDING_LIBRARY)
#define QZS_API
#elif defined(QZS_BUILDING_LIBRARY)
#define QZS_API __attribute__((visibility("default")))
#else
#define QZS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes of Span, UnSpan and Verify --------------------------- */
enum {
    QZS_RESULT_OK = 0,
    QZS_RESULT_FAILED = -7,        /* MessageCallback got the failure's id and text (420, 421: refused) */
    QZS_RESULT_OUT_OF_MEMORY = -8, /* MessageCallback got 203 "Not enough memory" */
    QZS_RESULT_UNKNOWN_ERROR = -9  /* MessageCallback got 364 "Unknown error" */
};

/* ---- SetProperty numbers and what the value pointer points to --------- */
enum {
    QZS_PROPERTY_USE_MESSAGE_BOXES = 1,  /* one byte: non-zero = ask in message boxes */
    QZS_PROPERTY_MESSAGE_CAPTION = 2,    /* the pointer is the caption text itself */
    QZS_PROPERTY_MAX_VOLUME_SIZE = 3,    /* int32_t: most bytes per volume, 0 = no bound */
    QZS_PROPERTY_FIRST_DISK_RESERVE = 4, /* int32_t: bytes left free on the first volume */
    QZS_PROPERTY_MIN_FREE_SPACE = 5,     /* int32_t: volumes with less room are refused */
    QZS_PROPERTY_ERASE_DISKS = 6,        /* one byte: non-zero = wipe removable disks first */
    /* The same settings as 3, 4 and 5, for sizes of 2 GiB and more: the value
       points to an int64_t (4294967295 for FAT32's largest file, 25000000000
       for a Blu-ray disc). Either number sets the one setting; the last call wins. */
    QZS_PROPERTY_MAX_VOLUME_SIZE_64 = 7,    /* int64_t: most bytes per volume, 0 = no bound */
    QZS_PROPERTY_FIRST_DISK_RESERVE_64 = 8, /* int64_t: bytes left free on the first volume */
    QZS_PROPERTY_MIN_FREE_SPACE_64 = 9,     /* int64_t: volumes with less room are refused */
    QZS_PROPERTY_VOLUME_NAMING = 10,     /* int32_t: a QZS_NAMING_* value; others are ignored */
    QZS_PROPERTY_FLUSH_NUMBERED_VOLUMES = 11, /* one byte: 0 = leave volumes written as numbered files
                                                to the system's own write-back instead of flushing each
                                                to the disk when it is finished (the default, 1);
                                                volumes on removable disks are always flushed */
    QZS_PROPERTY_VERIFY_JOIN = 12,       /* one byte: non-zero = UnSpan checks the archive it joined
                                            (see UnSpan) */
    QZS_PROPERTY_VERIFY_VOLUMES = 13     /* one byte: non-zero = Span reads each finished volume back
                                            from the medium (see Span) */
};

/* ---- Volume naming (property 10): the names of the volume files on fixed
 * and network drives. Removable disks each carry the target's own name.
 * Span writes the naming chosen. UnSpan, given the last volume, reads the
 * naming chosen; with the numbered naming chosen it also reads a set whose
 * volumes are found only under the split names (name.z01, ... beside the
 * name.zip given), so that such sets join without the host choosing. ----- */
enum {
    QZS_NAMING_NUMBERED = 0, /* backup001.zip, backup002.zip, ...: the default */
    QZS_NAMING_SPLIT = 1     /* backup.z01, backup.z02, ..., and backup.zip last; the last
                                volume is written as backup.zNN and takes its name once the
                                set is complete. 7-Zip and Info-ZIP read this naming. */
};

/* ---- SetCallback kinds -------------------------------------------------- */
enum {
    QZS_CALLBACK_PROGRESS = 1,
    QZS_CALLBACK_MESSAGE = 2,
    QZS_CALLBACK_PROMPT = 3,
    /* A QzsProgress64Callback. While one is registered it receives every
       progress event, with the whole 64-bit number, and the progress
       callback of kind 1 none. */
    QZS_CALLBACK_PROGRESS_64 = 4,
    QZS_CALLBACK_VERIFY = 5
};

/* ---- Progress codes, as the ProgressCallback receives them -------------
 * A number beyond 2147483647 (the total bytes of a job of 2 GiB or more, the
 * bytes of so large an entry, more entries than that) reaches the 32-bit
 * callback as 2147483647; the 64-bit callback (kind 4) receives it whole. */
enum {
    QZS_PROGRESS_ENTRY = 1,        /* an entry (or the central directory) begins; number = its bytes */
    QZS_PROGRESS_BYTES = 2,        /* a piece was written; number = bytes in the piece */
    QZS_PROGRESS_END = 3,          /* the operation ended (success or failure); not cancellable */
    QZS_PROGRESS_ENTRY_COUNT = 4,  /* number = entries in the archive; not cancellable */
    QZS_PROGRESS_TOTAL_BYTES = 5,  /* number = bytes the operation will move */
    QZS_PROGRESS_FILE_ERASED = 6   /* a file was deleted while a disk was wiped */
};

/* ---- PromptCallback kinds (questions) ----------------------------------- */
enum {
    QZS_PROMPT_OVERWRITE_PREVIOUS_DISK = 1, /* number = volume on the label, text = file path */
    QZS_PROMPT_OVERWRITE_FILE = 2,          /* number = as kind 1, text = file path */
    QZS_PROMPT_NOT_ENOUGH_SPACE = 3,        /* text is null */
    QZS_PROMPT_INSERT_VOLUME_OF = 4,        /* number = wanted volume, total = volumes, text = drive letter */
    QZS_PROMPT_INSERT_VOLUME = 5,           /* number = wanted volume, text = drive letter */
    QZS_PROMPT_INSERT_LAST_DISK = 8         /* text = drive letter */
};

/* ---- What a check finds: the codes of the VerifyCallback ---------------- */
enum {
    QZS_FINDING_CRC = 444,              /* the data does not match its CRC-32 */
    QZS_FINDING_SIZE = 445,             /* the data's length is not the one declared */
    QZS_FINDING_BOMB = 446,             /* it inflates past its declared size: refused */
    QZS_FINDING_DAMAGED = 447,          /* the compressed data is no whole deflate stream */
    QZS_FINDING_NO_LOCAL_HEADER = 448,  /* none where the central directory places it */
    QZS_FINDING_OTHER_ENTRY = 449,      /* the local header there is another entry's */
    QZS_FINDING_LOCAL_HEADER = 450,     /* the local header disagrees with the central one */
    QZS_FINDING_DESCRIPTOR = 451,       /* the data descriptor disagrees with the central header */
    QZS_FINDING_RUNS_ON = 452,          /* the entry runs into the central directory */
    QZS_FINDING_OVERLAP = 453,          /* the entry begins inside the one before: not checked */
    QZS_FINDING_NO_ENTRY = 454,         /* bytes that belong to no entry (entry is null) */
    QZS_FINDING_ENCRYPTED = 455,        /* not decompressed: encrypted (no failure) */
    QZS_FINDING_OTHER_METHOD = 456,     /* not decompressed: another method (no failure) */
    QZS_FINDING_HEADER_CUT = 459        /* the local header is cut by the end of a volume */
};

/* ---- Answers, the Win32 message box result codes ------------------------ */
enum {
    QZS_ANSWER_FAILED = 0, /* what a message box gives when it cannot appear */
    QZS_ANSWER_OK = 1,
    QZS_ANSWER_CANCEL = 2,
    QZS_ANSWER_RETRY = 4,
    QZS_ANSWER_YES = 6,
    QZS_ANSWER_NO = 7
};

/* ---- Callback types ------------------------------------------------------ */

/* Progress: set *cancel to exactly 1 to cancel (ignored for codes 3 and 4). */
typedef void(QZS_CALL *QzsProgressCallback)(int32_t code, const char *text, int32_t number,
                                             uint8_t *cancel);
/* Progress with a 64-bit number, for SetCallback kind 4; otherwise as above. */
typedef void(QZS_CALL *QzsProgress64Callback)(int32_t code, const char *text, int64_t number,
                                               uint8_t *cancel);
/* Status texts (code 0) and error reports (code = message id). */
typedef void(QZS_CALL *QzsMessageCallback)(int32_t code, const char *text);
/* Questions, asked here once message boxes are turned off; returns an answer code. */
typedef int32_t(QZS_CALL *QzsPromptCallback)(int32_t kind, int32_t number, int32_t total,
                                             const char *text);
/* What a check finds, one call each: code = a QZS_FINDING_* (a message id),
   volume = where it begins, counted from 1 as in texts, entry = the entry's
   name as status texts show it (null when it lies in no entry), text = the
   whole report. Codes 455 and 456 are entries whose data could not be
   decompressed: told, but no failure. While
   this callback is registered, findings come here alone; without it,
   problems reach the MessageCallback as reports and the other two as status
   texts (code 0). */
typedef void(QZS_CALL *QzsVerifyCallback)(int32_t code, int32_t volume, const char *entry,
                                          const char *text);

/* ---- The exports --------------------------------------------------------- */

/* Spread the ZIP archive at source over volumes beginning at target. With
   property 13 set, each volume, once finished and before the next disk is
   asked for (and the last before the result), is read back from the medium
   and compared with what was written to it; a volume that differs fails the
   Span with -7 and 458, naming it. */
QZS_API int32_t QZS_CALL Span(const char *source, const char *target);
/* Join the set whose last volume is source into one archive at target (file or directory).
 * The archive is written beside the target under a temporary name; an existing file at the
 * target is untouched until the archive is complete and flushed, and then goes to the recycle
 * bin (trash) before the archive takes its name. A failed or cancelled join leaves the target
 * as it was. -7 with 422: the old file would not go to the recycle bin (the text names it and
 * gives the reason; it is kept, the joined archive is not); with 423: the archive could not
 * take its name (the text says where it was left). With property 12 set, the complete archive
 * is first read back and checked as Verify checks an archive, its findings naming the set's
 * volumes and the entries; one that fails is renamed to NAME.failed-verification.zip beside
 * the target (457 tells the name), never to the target, and the result is -7 with 440. */
QZS_API int32_t QZS_CALL UnSpan(const char *source, const char *target);
/* Check the archive at path, or the set whose last volume path is, entry by
   entry: every entry's local header against its central header, and the
   CRC-32 and sizes of its data (stored and deflated entries are
   decompressed, in bounded memory; one that inflates past its declared size
   is refused at once). Findings go to the VerifyCallback; 0 when none is a
   problem, else -7 with 440 and the number of problems, or the result of a
   failure that stopped the check. Progress events are those of UnSpan,
   counting the compressed bytes read. */
QZS_API int32_t QZS_CALL Verify(const char *path);
/* 1 when the file holds the end record of a ZIP archive, else 0. */
QZS_API uint8_t QZS_CALL IsLast(const char *path);
/* Store a setting; unknown numbers and null pointers are ignored. */
QZS_API void QZS_CALL SetProperty(int32_t number, const void *value);
/* Register (or, with null, remove) a callback; unknown kinds are ignored. */
QZS_API void QZS_CALL SetCallback(int32_t kind, void *function);

#ifdef __cplusplus
}
#endif

#endif /* QUIRNZIPSPAN_H */
