/* The interpreter's writable data begins a page, so that the page a start writes
   first holds its data, the heap's lists and as much of the heap as the page has
   room for, whatever the size of the code before it. */
SECTIONS
{
  . = ALIGN(CONSTANT (MAXPAGESIZE));
}
INSERT BEFORE .tdata;
