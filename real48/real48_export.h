// SPDX-License-Identifier: MIT
#ifndef REAL48_REAL48_EXPORT_H
#define REAL48_REAL48_EXPORT_H
/* What a shared libreal48 exports: the declarations of real48/real48.h and real48/real48_c.h
 * that carry REAL48_API, and nothing else (it is built with hidden visibility). Plain C, so
 * that both headers can include it. */
#if defined(__GNUC__)
#define REAL48_API __attribute__((visibility("default")))
#else
#define REAL48_API
#endif
#endif /* REAL48_REAL48_EXPORT_H */
