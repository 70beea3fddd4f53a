-- Reopens the saved session, prints the plug-in's Sub Volume ("sub-volume V") and its latency,
-- then plays into the held note, stops in the middle of it and prints the track's peak level
-- while playing, just after the stop (the release), and two and a half and three and a half
-- seconds later.
assert (load_session (os.getenv ("SESSION_DIR"), "bass"), "cannot load the session")
local track = Session:route_by_name ("Bass")
local plugin = track:nth_plugin (0)
assert (not plugin:isnil (), "the reloaded track has no plug-in")
print ("latency " .. plugin:signal_latency ())

local insert = plugin:to_insert ():plugin (0)
for i = 0, insert:parameter_count () - 1 do
  if insert:parameter_label (i) == "Sub Volume" then
    print ("sub-volume " .. ARDOUR.LuaAPI.get_processor_param (plugin, i))
  end
end

local meter = track:peak_meter ()
-- The meter of a MIDI track shows its MIDI first; the audio channels follow.
-- dB of the peak meter's first audio channel (a MIDI track's meter shows its MIDI first). The
-- meter falls back at a fixed rate in dB per second once the signal stops, so silence shows as a
-- steady fall and a hanging note as a level that stays put.
local function level () return meter:meter_level (1, ARDOUR.MeterType.MeterPeak) end
local seconds = 1000000

-- The held note starts at 1 s; stop 0.5 s into it.
Session:request_locate (math.floor (48000 * 0.9), false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (0.3 * seconds)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (0.6 * seconds)
print ("playing " .. level ())
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (0.1 * seconds)
print ("releasing " .. level ())
ARDOUR.LuaAPI.usleep (2.5 * seconds)
print ("stopped " .. level ())
ARDOUR.LuaAPI.usleep (1.0 * seconds)
print ("later " .. level ())
close_session ()
