// keeps a library with no other sources valid
