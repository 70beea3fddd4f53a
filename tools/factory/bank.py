"""The factory bank as a readable table: folder, name, audition register, what it is for, and the
values that differ from the init patch."""

# Shorthand keys for the table; each maps to a parameter ID.
ALIASES = {
    "wave": "osc_waveform", "skew": "osc_skew", "fold": "osc_fold", "drive": "osc_level",
    "cut": "filter_cutoff", "reso": "filter_reso", "fenv": "filter_env_amount", "ftype": "filter_type",
    "a": "env_attack", "d": "env_decay", "dslope": "env_decay_slope", "s": "env_sustain", "r": "env_release",
    "fa": "filter_attack", "fd": "filter_decay", "fdslope": "filter_decay_slope", "fs": "filter_sustain",
    "fr": "filter_release", "sat": "saturation_amount", "vol": "master_volume",
    "noise": "noise_level", "ncolor": "noise_color", "ndecay": "noise_decay",
    "sub": "sub_volume", "body": "sub_body", "suboct": "sub_octave", "danger": "danger_width",
    "width": "width", "glide": "glide", "snarl": "saturation_snarl", "punch": "punch",
    "knarz": "playground_knarz", "shudder": "playground_shudder", "drift": "playground_drift",
    "phantom": "playground_phantom", "fog": "playground_fog", "smear": "playground_smear",
    "wob": "playground_wob", "wobfrq": "playground_wob_frq", "wobmode": "playground_wob_frq_mode",
    "wobms": "playground_wob_frq_ms", "wobcut": "playground_wob_cutoff", "speak": "playground_speak",
    "mouth": "playground_mouth", "dtype": "delay_type", "dfb": "delay_feedback", "dtime": "delay_tempo",
    "delay": "delay_amount", "rtype": "reverb_type", "space": "reverb_space", "damp": "reverb_damp",
    "reverb": "reverb_amount", "wet": "filter_wet",
}

SINE, TRI, SAW, SQUARE = 0, 1, 2, 3
WARM, EDGE = 0, 1
DUB, SLAP, DIFF = 0, 1, 2
PLATE, ROOM, HALL = 0, 1, 2
SYNC, MS = 0, 1
QUARTER, EIGHTH, SIXTEENTH, THIRTYSECOND, EIGHTH_T, SIXTEENTH_T = range(6)
AE, AO, OU, EI, AI = range(5)

# Starting points shared by several presets, so the table reads as the differences that matter.
CLEAN = dict(drift=0, shudder=0, danger=0)

BANK = [
    # ---- Sub ---------------------------------------------------------------------------------
    ("Sub", "Pure Sine Sub", "low",
     "A clean sine sub for any genre; sits under kicks without fighting them. Reach for Sub Volume and Saturation first, then Env Release for longer tails.",
     dict(CLEAN, wave=SINE, drive=0.6, cut=2500, reso=0.05, fenv=0.1, sat=0.35, sub=0.35, s=0.85, d=0.4, r=0.15)),
    ("Sub", "Warm Triangle Sub", "low",
     "A round triangle sub with a little harmonic glow so it reads on small speakers. Try Saturation and Filter Cutoff first.",
     dict(CLEAN, wave=TRI, drive=0.55, cut=900, reso=0.15, fenv=0.25, sat=0.5, sub=0.3, body=0.35, s=0.8, r=0.2)),
    ("Sub", "Gliding 808", "low",
     "A long gliding 808-style sub for trap and drill lines; play legato to slide. Glide and Env Decay first, Punch for the click.",
     dict(CLEAN, wave=SINE, drive=0.7, cut=3000, fenv=0.2, sat=0.55, snarl=0.2, glide=0.09, punch=0.45, sub=0.25, s=0.75, d=0.9, dslope=0.4, r=0.35)),
    ("Sub", "Folded Sub", "low",
     "A sine with gentle wavefolding: sub weight with a buzzy top you can hear on a phone. Osc Fold and Saturation first.",
     dict(CLEAN, wave=SINE, fold=0.35, drive=0.55, cut=1800, fenv=0.2, sat=0.4, sub=0.4, s=0.8, r=0.18)),
    ("Sub", "Square Foundation", "low",
     "A low-passed square for UK garage and house sub lines. Filter Cutoff and Sub Body first.",
     dict(CLEAN, wave=SQUARE, drive=0.4, cut=380, reso=0.2, fenv=0.3, fd=0.3, sat=0.35, sub=0.35, body=0.5, s=0.8, r=0.15)),
    ("Sub", "Body Sub Octave", "low",
     "A skewed sine with the sub oscillator an octave up for a fuller body. Sub Octave and Osc Skew first.",
     dict(CLEAN, wave=SINE, skew=0.45, drive=0.6, cut=2200, fenv=0.15, sat=0.45, sub=0.3, suboct=0, body=0.4, s=0.85, r=0.2)),

    # ---- Reese -------------------------------------------------------------------------------
    ("Reese", "Classic Reese", "low",
     "Detuned saws moving against each other for drum and bass. Width and Drift first, then Filter Cutoff.",
     dict(wave=SAW, drive=0.45, cut=1100, reso=0.25, fenv=0.2, sat=0.5, width=0.75, danger=0.3, drift=35, shudder=0, sub=0.35, s=0.85, r=0.25)),
    ("Reese", "Dark Edge Reese", "low",
     "A darker, biting reese on the EDGE filter for neuro rollers. Filter Reso and Snarl first.",
     dict(wave=SAW, drive=0.5, cut=700, reso=0.45, ftype=EDGE, fenv=0.3, sat=0.6, snarl=0.3, width=0.65, danger=0.4, drift=25, shudder=10, sub=0.4, s=0.85, r=0.2)),
    ("Reese", "Swirling Reese", "low",
     "A reese whose top sweeps slowly with a free-running Wob; good for long held notes. Wob and Wob Frq Ms first.",
     dict(wave=SAW, drive=0.45, cut=1400, reso=0.2, fenv=0.15, sat=0.45, width=0.7, danger=0.25, drift=45, shudder=0, wob=45, wobmode=MS, wobms=190, wobcut=1800, sub=0.35, s=0.9, r=0.3)),
    ("Reese", "Square Reese", "low",
     "Hollow detuned squares for darker liquid tunes. Width and Osc Skew first.",
     dict(wave=SQUARE, skew=0.2, drive=0.4, cut=900, reso=0.2, fenv=0.25, sat=0.45, width=0.8, danger=0.2, drift=30, shudder=0, sub=0.4, s=0.85, r=0.25)),
    ("Reese", "Tape Reese", "low",
     "A reese through a short dub tape echo for halftime and dub pressure. Delay and Delay Feedback first.",
     dict(wave=SAW, skew=-0.5, drive=0.5, cut=650, reso=0.35, fenv=0.35, fd=0.35, sat=0.6, width=0.7, danger=0.3, drift=30, shudder=0, sub=0.45, s=0.85, r=0.25, dtype=DUB, delay=22, dfb=40, dtime=40)),
    ("Reese", "Phantom Reese", "low",
     "A reese with a ghost copy wandering behind it: wide and eerie. Phantom and Drift first.",
     dict(wave=SAW, drive=0.45, cut=1200, reso=0.2, fenv=0.2, sat=0.5, width=0.6, danger=0.25, drift=40, shudder=0, phantom=55, sub=0.4, s=0.85, r=0.3)),

    # ---- Acid --------------------------------------------------------------------------------
    ("Acid", "Acid Squelch", "low",
     "A resonant saw with a snappy filter envelope and slides; play with accents and overlaps. Filter Cutoff, Filter Reso and Filter Env Amount first.",
     dict(CLEAN, wave=SAW, drive=0.5, cut=380, reso=0.72, fenv=0.75, fd=0.22, fs=0.1, sat=0.55, glide=0.05, sub=0.35, s=0.8, r=0.12)),
    ("Acid", "Acid Edge", "low",
     "The same idea on the EDGE filter: thinner, more piercing. Filter Reso and Filter Decay first.",
     dict(CLEAN, wave=SAW, drive=0.5, cut=450, reso=0.65, ftype=EDGE, fenv=0.7, fd=0.18, sat=0.5, glide=0.04, sub=0.35, s=0.8, r=0.1)),
    ("Acid", "Square Acid", "low",
     "A squelchy square for darker acid; Snarl adds grit. Filter Env Amount and Snarl first.",
     dict(CLEAN, wave=SQUARE, drive=0.45, cut=320, reso=0.7, fenv=0.7, fd=0.3, fs=0.05, sat=0.5, snarl=0.35, glide=0.05, sub=0.35, s=0.8, r=0.12)),
    ("Acid", "Acid Slapback", "low",
     "An acid line doubled by a short slap echo, for rolling techno. Delay and Delay Time first.",
     dict(CLEAN, wave=SAW, drive=0.5, cut=420, reso=0.68, fenv=0.7, fd=0.2, sat=0.5, sub=0.35, s=0.8, r=0.12, dtype=SLAP, delay=28, dtime=55, dfb=30)),
    ("Acid", "Acid Talker", "low",
     "Acid with a vowel filter on top: the line seems to speak. Speak and Mouth first.",
     dict(CLEAN, wave=SAW, drive=0.5, cut=500, reso=0.6, fenv=0.65, fd=0.25, sat=0.6, speak=30, mouth=AO, glide=0.04, sub=0.35, s=0.8, r=0.12)),

    # ---- Pluck -------------------------------------------------------------------------------
    ("Pluck", "Rubber Pluck", "mid",
     "A bouncy plucked bass for funk and house. Filter Decay and Punch first.",
     dict(CLEAN, wave=SAW, drive=0.45, cut=300, reso=0.35, fenv=0.6, fd=0.18, sat=0.45, punch=0.35, sub=0.3, s=0.55, d=0.35, dslope=0.3, r=0.15)),
    ("Pluck", "Room Pluck", "mid",
     "A short square pluck in a small room, for minimal and deep house. Reverb and Reverb Space first.",
     dict(CLEAN, wave=SQUARE, drive=0.4, cut=400, reso=0.3, fenv=0.55, fd=0.2, sat=0.4, sub=0.35, s=0.6, d=0.35, r=0.2, rtype=ROOM, reverb=18, space=35, damp=50)),
    ("Pluck", "Diffused Pluck", "mid",
     "A pluck smeared into a short cloud by the diffusion delay. Delay and Delay Feedback (the number of stages) first.",
     dict(CLEAN, wave=TRI, drive=0.55, cut=900, reso=0.3, fenv=0.5, fd=0.2, sat=0.5, sub=0.35, s=0.6, d=0.35, r=0.2, dtype=DIFF, delay=25, dfb=55, dtime=40)),
    ("Pluck", "Folded Pluck", "mid",
     "A sine pluck with a folding transient, woody and percussive. Osc Fold and Filter Decay first.",
     dict(CLEAN, wave=SINE, fold=0.55, drive=0.6, cut=1200, reso=0.2, fenv=0.5, fd=0.15, sat=0.45, punch=0.3, sub=0.35, s=0.6, d=0.3, r=0.15)),
    ("Pluck", "Skewed Pluck", "mid",
     "A skewed triangle pluck with a short dub echo for dub techno chords-as-bass. Osc Skew and Delay first.",
     dict(CLEAN, wave=TRI, skew=0.6, drive=0.55, cut=700, reso=0.25, fenv=0.5, fd=0.22, sat=0.5, sub=0.35, s=0.6, d=0.4, r=0.2, dtype=DUB, delay=15, dfb=25, dtime=30)),

    # ---- Growl -------------------------------------------------------------------------------
    ("Growl", "Talking Growl", "low",
     "A vowel-sweeping growl for dubstep and riddim. Speak and Mouth first, then Saturation.",
     dict(wave=SAW, drive=0.55, cut=1500, reso=0.3, fenv=0.3, sat=0.85, snarl=0.3, speak=45, mouth=AO, width=0.4, danger=0.2, drift=0, shudder=0, sub=0.45, s=0.9, r=0.15)),
    ("Growl", "Wobble Eighths", "low",
     "The classic tempo-synced wobble in eighths; follows the host tempo. Wob and Wob Cutoff first, Wob Frq for the rate.",
     dict(wave=SAW, drive=0.5, cut=1600, reso=0.3, fenv=0.2, sat=0.6, wob=75, wobfrq=EIGHTH, wobmode=SYNC, wobcut=900, width=0.3, danger=0.15, drift=0, shudder=0, sub=0.45, s=0.9, r=0.15)),
    ("Growl", "Triplet Wobble", "low",
     "A wobble in sixteenth triplets over a square for halftime rhythms. Wob Frq and Wob first.",
     dict(wave=SQUARE, drive=0.5, cut=1800, reso=0.25, fenv=0.2, sat=0.6, snarl=0.2, wob=70, wobfrq=SIXTEENTH_T, wobmode=SYNC, wobcut=1200, drift=0, shudder=0, danger=0.1, sub=0.45, s=0.9, r=0.15)),
    ("Growl", "Knarz Grinder", "low",
     "A gritty, crackling grinder bass. Knarz first, then Snarl and Filter Cutoff.",
     dict(wave=SAW, drive=0.55, cut=1300, reso=0.3, fenv=0.25, sat=0.65, snarl=0.4, knarz=65, drift=0, shudder=0, danger=0.2, sub=0.45, s=0.9, r=0.15)),
    ("Growl", "Snarling Fold", "low",
     "A folded, asymmetric growl that snarls as you push it. Snarl and Osc Fold first.",
     dict(wave=TRI, fold=0.6, drive=0.6, cut=1700, reso=0.35, ftype=EDGE, fenv=0.25, sat=0.75, snarl=0.6, drift=0, shudder=0, danger=0.2, sub=0.45, s=0.9, r=0.15)),
    ("Growl", "Shudder Beast", "low",
     "A growl with a nervous shuddering motion on every note. Shudder and Speak first.",
     dict(wave=SAW, drive=0.55, cut=1400, reso=0.3, fenv=0.3, sat=0.65, shudder=80, speak=35, mouth=EI, drift=0, danger=0.25, sub=0.45, s=0.9, r=0.15)),

    # ---- Dub ---------------------------------------------------------------------------------
    ("Dub", "Dub Siren Sub", "low",
     "A warm sine-triangle sub with a tempo-synced dub echo for steppers and roots. Delay, Delay Feedback and Delay Time first.",
     dict(CLEAN, wave=TRI, drive=0.55, cut=700, reso=0.15, fenv=0.25, sat=0.45, sub=0.4, s=0.8, r=0.2, dtype=DUB, delay=20, dfb=45, dtime=25)),
    ("Dub", "Plate Steppers", "low",
     "A round square bass with a touch of plate for dub and dancehall. Reverb and Reverb Damp first.",
     dict(CLEAN, wave=SQUARE, drive=0.4, cut=420, reso=0.2, fenv=0.3, sat=0.4, sub=0.4, body=0.3, s=0.8, r=0.2, rtype=PLATE, reverb=14, space=30, damp=60)),
    ("Dub", "Foggy Roots", "low",
     "A mellow roots bass wrapped in Fog for a hazy low end. Fog first, then Filter Cutoff.",
     dict(CLEAN, wave=TRI, drive=0.55, cut=650, reso=0.15, fenv=0.2, sat=0.45, fog=40, sub=0.4, s=0.8, r=0.25)),
    ("Dub", "Hall Dub", "low",
     "A dub sub in a dark hall for spacious intros. Reverb Space and Reverb first.",
     dict(CLEAN, wave=SINE, fold=0.2, drive=0.6, cut=1600, fenv=0.15, sat=0.5, sub=0.4, s=0.8, r=0.3, rtype=HALL, reverb=12, space=40, damp=70)),
    ("Dub", "Smeared Echo", "low",
     "A triangle sub whose echoes are smeared into a soft trail. Smear and Delay first.",
     dict(CLEAN, wave=TRI, skew=0.3, drive=0.55, cut=800, reso=0.15, fenv=0.2, sat=0.45, smear=35, sub=0.4, s=0.8, r=0.25, dtype=DUB, delay=15, dfb=35, dtime=20)),

    # ---- Keys and Leads ----------------------------------------------------------------------
    ("Keys and Leads", "Glide Lead", "high",
     "A singing saw lead with glide and a slap echo. Glide and Delay first.",
     dict(wave=SAW, drive=0.45, cut=2200, reso=0.25, fenv=0.3, sat=0.45, glide=0.06, width=0.3, danger=0.2, drift=20, shudder=0, sub=0.2, s=0.85, r=0.25, dtype=SLAP, delay=22, dtime=70, dfb=40)),
    ("Keys and Leads", "Soft Triangle Key", "high",
     "A soft keyboard tone for chords-as-melody in a small room. Env Decay and Reverb first.",
     dict(CLEAN, wave=TRI, drive=0.6, cut=1800, reso=0.15, fenv=0.3, fd=0.4, sat=0.4, sub=0.25, s=0.6, d=0.6, dslope=0.3, r=0.4, rtype=ROOM, reverb=20, space=40, damp=40)),
    ("Keys and Leads", "Phantom Lead", "high",
     "A square lead with a ghost copy drifting behind it. Phantom and Width first.",
     dict(wave=SQUARE, drive=0.45, cut=2000, reso=0.2, fenv=0.3, sat=0.4, phantom=45, width=0.25, danger=0.15, drift=15, shudder=0, sub=0.25, s=0.85, r=0.3)),
    ("Keys and Leads", "Vowel Lead", "high",
     "A talking lead that opens from E to I. Speak and Mouth first.",
     dict(wave=SAW, drive=0.45, cut=2500, reso=0.25, fenv=0.25, sat=0.55, speak=40, mouth=EI, width=0.4, danger=0.15, drift=10, shudder=0, sub=0.25, s=0.85, r=0.25)),
    ("Keys and Leads", "Plate Bell Key", "high",
     "A folded sine key with a bright plate: glassy and short. Osc Fold and Reverb first.",
     dict(CLEAN, wave=SINE, fold=0.45, drive=0.6, cut=3000, fenv=0.3, fd=0.3, sat=0.4, sub=0.25, s=0.5, d=0.5, dslope=0.4, r=0.5, rtype=PLATE, reverb=20, space=45, damp=30)),

    # ---- FX ----------------------------------------------------------------------------------
    ("FX", "Noise Riser Bass", "low",
     "A bass with a slow swell of coloured noise on top, for builds. Noise Level, Noise Color and Env Attack first.",
     dict(CLEAN, wave=SAW, drive=0.45, cut=900, reso=0.25, fenv=0.2, sat=0.5, a=0.08, noise=0.35, ncolor=0.6, ndecay=1.2, sub=0.4, s=0.85, r=0.3)),
    ("FX", "Fog Drone", "low",
     "A thick, hazy drone bass in a hall for ambient breaks. Fog, Reverb and Drift first.",
     dict(wave=TRI, drive=0.55, cut=1000, reso=0.2, fenv=0.15, sat=0.5, fog=65, drift=40, shudder=0, danger=0.15, sub=0.4, s=0.9, r=0.5, rtype=HALL, reverb=15, space=55, damp=60)),
    ("FX", "Laser Wob", "low",
     "A fast free-running wob that zaps like a laser. Wob Frq Ms and Wob Cutoff first.",
     dict(wave=SAW, drive=0.5, cut=2000, reso=0.35, fenv=0.2, sat=0.6, wob=65, wobmode=MS, wobms=35, wobcut=1400, drift=0, shudder=0, danger=0.15, sub=0.45, s=0.9, r=0.15)),
    ("FX", "Smear Cloud", "mid",
     "A bass smeared into a pitch cloud with diffusion, for transitions. Smear and Delay first.",
     dict(wave=SQUARE, drive=0.45, cut=1200, reso=0.2, fenv=0.2, sat=0.45, smear=65, drift=25, shudder=0, danger=0.2, sub=0.4, s=0.85, r=0.35, dtype=DIFF, delay=20, dfb=70, dtime=70)),
    ("FX", "Broken Radio", "mid",
     "Crackling, shuddering and talking all at once: a bass that sounds broken on purpose. Knarz, Shudder and Speak first.",
     dict(wave=SQUARE, drive=0.5, cut=1600, reso=0.3, ftype=EDGE, fenv=0.3, sat=0.6, knarz=40, shudder=60, speak=25, mouth=AI, drift=0, danger=0.2, sub=0.4, s=0.85, r=0.2)),
]
