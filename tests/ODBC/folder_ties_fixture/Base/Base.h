// Below both: includes neither.
