// The smallest program: an empty main, which nothing calls and which is compiled all the same.
main() { }

/* expect
status: 0
output:
*/
