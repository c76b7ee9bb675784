/* The test registry: subsections sorted by name into one output section, as on the platform. */
SECTIONS
{
  .test : ALIGN(16) { KEEP(*(SORT_BY_NAME(.test$*))) }
}
INSERT AFTER .rodata;
