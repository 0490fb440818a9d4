#ifndef CVX_BASE_IDENTITY_DIGEST_H
#define CVX_BASE_IDENTITY_DIGEST_H
/* Identity digests: SHA-256 values rendered as 64 lower-case hex digits (65-byte buffers with
 * the NUL) that name the executable, the input route file and the run's PSX_ configuration.
 * Save states, replays and netplay compare them to refuse mismatched runs. Every function
 * returns 1 on success and 0 on failure, leaving an empty text on failure. C-compatible. */

#ifdef __cplusplus
extern "C" {
#endif

/* Hex SHA-256 of a file's contents. */
int source_stateio_file_sha256(const char* path, char out_hex[65]);

/* Hex SHA-256 of the running executable; computed once, then served from a cache. */
int source_stateio_exe_sha256(char out_hex[65]);

/* Hex SHA-256 of the file named by PSX_INPUT_ROUTE_FILE; cached after the first success. */
int source_stateio_route_sha256(char out_hex[65]);

/* Digest of the environment's PSX_ variables, except those that only steer a single run (save
 * and resume paths, the load slot, the route file whose contents are digested separately).
 * Independent of the environment's order; fails with more than 512 such variables. */
int source_stateio_config_digest_hex(char out_hex[65]);

/* Forgets the cached executable and route digests, so the next calls compute them again. */
void source_stateio_identity_reset_for_test(void);

/* 1 when `expected_hex` equals the current configuration digest exactly. */
int source_stateio_config_digest_accepts(const char* expected_hex);

#ifdef __cplusplus
}
#endif

#endif
