/* One parse of a page file by a peer parser, for timing a whole fresh process:
 *
 *   peer_parse libxml2 FILE    htmlReadMemory in recover mode, then the tree freed
 *   peer_parse gumbo FILE      gumbo_parse, then the output destroyed
 *
 * Reads the file whole into memory first, as pvtext does. Exit code 0 when parsed. */
#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* ReadFile(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  size_t capacity = 1 << 20, used = 0;
  char* data = malloc(capacity);
  while (data != NULL) {
    used += fread(data + used, 1, capacity - used, file);
    if (used < capacity) break;
    capacity *= 2;
    char* bigger = realloc(data, capacity);
    if (bigger == NULL) free(data);
    data = bigger;
  }
  fclose(file);
  *size = used;
  return data;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: peer_parse libxml2|gumbo FILE\n");
    return 2;
  }
  size_t size = 0;
  char* page = ReadFile(argv[2], &size);
  if (page == NULL) {
    fprintf(stderr, "peer_parse: cannot read %s\n", argv[2]);
    return 2;
  }
  int ok = 0;
  if (strcmp(argv[1], "libxml2") == 0) {
    xmlInitParser();
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    htmlDocPtr doc = htmlReadMemory(page, (int)size, NULL, NULL, options);
    ok = doc != NULL;
    xmlFreeDoc(doc);
  } else if (strcmp(argv[1], "gumbo") == 0) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page, size);
    ok = output != NULL;
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  } else {
    fprintf(stderr, "peer_parse: unknown parser %s\n", argv[1]);
    return 2;
  }
  free(page);
  return ok ? 0 : 1;
}
