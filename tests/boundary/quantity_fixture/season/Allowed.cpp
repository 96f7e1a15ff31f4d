// Reads the table: none of these is a fault.
const int entry = SeasonResultEntry("Alpha");
double quantities[kSeasonQuantityCount];
const int pair = 2;  // a 2 elsewhere
