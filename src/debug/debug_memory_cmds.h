/* Debug commands that read and write guest memory and read the guest CPU's registers. */
#ifndef CVX_DEBUG_DEBUG_MEMORY_CMDS_H
#define CVX_DEBUG_DEBUG_MEMORY_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Parses and performs a bulk write ("addr", "hex" of 1 to 1024 bytes) from the raw request
 * line: null on success, else the refusal text. Nothing is written unless every check passes. */
const char* debug_bulk_write(const char* line);

void handle_read_ram(int id, const char* line);
void handle_write_ram(int id, const char* line);
void handle_write_bulk(int id, const char* line);
void handle_mem_words(int id, const char* line);
void handle_get_registers(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
