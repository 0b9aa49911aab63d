# Draws a simulated day (day.sh's CSV): trail points, memory, and the join's cost against
# simulated hours, one line per number of bots. Called with csv and png set.
set terminal pngcairo size 1000,1000 font ",10"
set output png
set datafile separator ","
set multiplot layout 3,1 title "A simulated day, held to a ceiling of trail points"
set grid
set key outside right top
set xlabel "simulated hours"
set xrange [0:*]
bots(n) = n." bots"
set yrange [0:*]

set ylabel "trail points (millions)"
plot for [n in "10 100"] csv using (column(1) == n + 0 ? $2 : NaN):($4 / 1e6) every ::1 with lines lw 2 title bots(n)

set ylabel "resident memory (MiB)"
plot for [n in "10 100"] csv using (column(1) == n + 0 ? $2 : NaN):5 every ::1 with lines lw 2 title bots(n)

set ylabel "join: addPlayer (ms)"
plot for [n in "10 100"] csv using (column(1) == n + 0 ? $2 : NaN):7 every ::1 with points pt 7 ps 0.5 title bots(n)
unset multiplot
