-- Creates the test session: one MIDI track with Thudmor (PLUGIN_TYPE VST3 or LV2) on it, with the
-- parameters in PARAMETERS ("Name=value;Name=value", values as the host sees them, 0..1) set.
-- Prints "latency N".
local dir = os.getenv ("SESSION_DIR")
assert (create_session (dir, "bass", 48000), "cannot create a session in " .. dir)

-- Plug-ins can only be listed once a session is open.
local wanted = os.getenv ("PLUGIN_TYPE") == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local info = nil
for candidate in ARDOUR.LuaAPI.list_plugins ():iter () do
  if candidate.name == "Thudmor" and candidate.type == wanted then info = candidate end
end
assert (info, "Ardour does not know the Thudmor " .. os.getenv ("PLUGIN_TYPE"))

local midi, audio = ARDOUR.DataType ("midi"), ARDOUR.DataType ("audio")
local tracks = Session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (audio, 2), true, info,
                                       nil, nil, 1, "Bass", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
local plugin = tracks:front ():nth_plugin (0)
assert (not plugin:isnil (), "the track has no plug-in")
print ("latency " .. plugin:signal_latency ())

local insert = plugin:to_insert ():plugin (0)
for name, value in string.gmatch (os.getenv ("PARAMETERS") or "", "([^=;]+)=([^;]+)") do
  local found = false
  for i = 0, insert:parameter_count () - 1 do
    if insert:parameter_label (i) == name then
      assert (ARDOUR.LuaAPI.set_processor_param (plugin, i, tonumber (value)), "cannot set " .. name)
      found = true
    end
  end
  assert (found, "no parameter " .. name)
end

Session:save_state ("", false, false, false, false, false)
close_session ()
