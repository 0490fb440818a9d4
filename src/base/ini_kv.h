/* One key of an INI file changed in place of the whole file: every other line, comment and blank
 * line stays as it was. The binding stores and the launcher's settings use it for config.ini and
 * the other files the player edits by hand. */
#ifndef CVX_BASE_INI_KV_H
#define CVX_BASE_INI_KV_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sets `key` to `value` (null: an empty value) in `section` of the file at `path`, creating the
 * section or the file when needed. Returns 1 when the file now holds the line; 0 when the file
 * exists but cannot be read (it is left untouched rather than replaced by one section) or when
 * the new file cannot be put in place (the old one stays). A file the start did not take is kept
 * as it is: the change starts from the defaults and lasts for the run (1), said once. */
int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

#ifdef __cplusplus
}
#endif

#endif
